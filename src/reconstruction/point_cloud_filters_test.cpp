/*
 * Runs the three filters and the conversion beneath them on small synthetic clouds whose surviving
 * points, colours and cell counts can be worked out by hand. MakeCloud builds the inputs with
 * double coordinates, byte colours and one vertex cell per point; a filter then replaces the
 * caller's pointer, and ExpectWellFormed checks the shape of the replacement. Because the inputs
 * carry vertex cells, a count of 0 afterwards shows that the output was built without them. The
 * later tests cover ownership, empty and null input, refused distances and message pumping.
 */
#include "reconstruction/point_cloud_filters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>
#include <vtkWeakPointer.h>

#include "platform/prompt.h"
#include "reconstruction/point_cloud_conversion.h"

namespace pixolt {

namespace {

using reconstruction::RemoveOutliers;
using reconstruction::SmoothCloud;
using reconstruction::ThinCloud;

struct ColouredPoint {
  double x, y, z;
  // Black by default, so that cases about geometry alone can leave the colour out.
  std::array<unsigned char, 3> rgb{0, 0, 0};
};

vtkSmartPointer<vtkPolyData> MakeCloud(const std::vector<ColouredPoint>& points) {
  auto xyz = vtkSmartPointer<vtkPoints>::New();
  xyz->SetDataTypeToDouble();
  auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
  rgb->SetName("RGB");
  rgb->SetNumberOfComponents(3);
  for (const auto& p : points) {
    xyz->InsertNextPoint(p.x, p.y, p.z);
    rgb->InsertNextTypedTuple(p.rgb.data());
  }
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(xyz);
  cloud->GetPointData()->SetScalars(rgb);
  // Comes after SetPoints, since the cells are counted from the points the cloud holds.
  reconstruction::SetVertexCellPerPoint(cloud);
  return cloud;
}

// Needs an unsigned-byte "RGB" array. Its tuples lie flat, so point 2 starts at value 6; the int
// result makes a failed comparison print numbers rather than characters.
std::array<int, 3> ColourOf(vtkPolyData* cloud, vtkIdType i) {
  auto* rgb = vtkUnsignedCharArray::SafeDownCast(cloud->GetPointData()->GetArray("RGB"));
  return {rgb->GetValue(3 * i), rgb->GetValue(3 * i + 1), rgb->GetValue(3 * i + 2)};
}

// Asserts the shape every filter result has: points, a matching "RGB" scalar array.
void ExpectWellFormed(vtkPolyData* cloud) {
  // A failed ASSERT leaves this helper only; the calling test carries on after it.
  ASSERT_NE(cloud, nullptr);
  auto* rgb = vtkUnsignedCharArray::SafeDownCast(cloud->GetPointData()->GetArray("RGB"));
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb->GetNumberOfComponents(), 3);
  EXPECT_EQ(rgb->GetNumberOfTuples(), cloud->GetNumberOfPoints());
  // Compares addresses: the "RGB" array itself must be the active scalars, not an equal copy.
  EXPECT_EQ(cloud->GetPointData()->GetScalars(), rgb);
}

// A square grid of side n in the plane z = 0, spacing s, starting at `offset`.
std::vector<ColouredPoint> Grid(int n, double s, double offset = 0.0) {
  std::vector<ColouredPoint> points;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) points.push_back({offset + i * s, offset + j * s, 0.0, {100, 150, 200}});
  return points;
}

TEST(ThinCloud, GridWithItsSpacingAsLeafKeepsAboutOnePointPerCell) {
  struct Case {
    double spacing, leafFactor, offset;
    int expected;
  };
  // Points in cell centres, points on cell borders (rounding may merge a few), two cells per leaf.
  for (const Case& c : {Case{0.5, 1.0, 0.25, 400}, Case{0.1, 1.0, 0.0, 400}, Case{0.1, 2.0, 0.05, 100}}) {
    // In the third case the leaf is 0.2 and the points lie at 0.05, 0.15, 0.25 and so on, so each
    // voxel takes two points per axis, four in all, and 400 points become 10 x 10.
    auto cloud = MakeCloud(Grid(20, c.spacing, c.offset));
    ASSERT_TRUE(ThinCloud(cloud, c.spacing * c.leafFactor));
    ExpectWellFormed(cloud);
    // The slack is five per cent: 380 to 420 points where 400 are expected, 95 to 105 where 100
    // are.
    EXPECT_NEAR(cloud->GetNumberOfPoints(), c.expected, 0.05 * c.expected)
        << c.spacing << " " << c.leafFactor;
    EXPECT_EQ(cloud->GetNumberOfVerts(), 0);
  }
}

// The first two points share the voxel from 0 to 1 on each axis: x averages 0.1 and 0.3 to 0.2,
// red averages 10 and 20 to 15. The third sits alone in its voxel and must come through with its
// own colour.
TEST(ThinCloud, OneVoxelGivesTheMeanPointAndColour) {
  auto cloud =
      MakeCloud({{0.1, 0.1, 0.1, {10, 20, 30}}, {0.3, 0.5, 0.7, {20, 40, 60}}, {5.5, 5.5, 5.5, {1, 2, 3}}});
  ASSERT_TRUE(ThinCloud(cloud, 1.0));
  ASSERT_EQ(cloud->GetNumberOfPoints(), 2);
  for (vtkIdType i = 0; i < 2; ++i) {
    double p[3];
    cloud->GetPoint(i, p);
    // The order of the output voxels is not assumed; the lone point is recognised by its x of 5.5.
    if (p[0] > 1.0) {
      EXPECT_EQ(ColourOf(cloud, i), (std::array<int, 3>{1, 2, 3}));
      continue;
    }
    EXPECT_NEAR(p[0], 0.2, 1e-6);
    EXPECT_NEAR(p[1], 0.3, 1e-6);
    EXPECT_NEAR(p[2], 0.4, 1e-6);
    EXPECT_EQ(ColourOf(cloud, i), (std::array<int, 3>{15, 30, 45}));
  }
}

TEST(RemoveOutliers, KeepsPointsWithFourNeighboursWithinFourTimesTheDistance) {
  // The search radius is 4 * 0.5 = 2. At d = 1.95 the centre has exactly the four neighbours it
  // needs, while the outer points are about 2.76 or 3.9 apart from one another and have one
  // neighbour each.
  const double a = 0.5;
  // A centre with four points at distance d on the axes: the outer ones see only the centre.
  auto star = [&](double d) {
    return MakeCloud({{0, 0, 0, {9, 8, 7}}, {d, 0, 0}, {-d, 0, 0}, {0, d, 0}, {0, -d, 0}});
  };
  auto inside = star(3.9 * a);
  ASSERT_TRUE(RemoveOutliers(inside, true, a));
  ExpectWellFormed(inside);
  ASSERT_EQ(inside->GetNumberOfPoints(), 1);
  EXPECT_EQ(ColourOf(inside, 0), (std::array<int, 3>{9, 8, 7}));
  EXPECT_EQ(inside->GetNumberOfVerts(), 1);

  // Just outside the radius nobody has a neighbour: everything goes, the cloud stays usable.
  auto outside = star(4.1 * a);
  // Here d is 2.05, just beyond the radius of 2, so even the centre is alone.
  ASSERT_TRUE(RemoveOutliers(outside, true, a));
  ExpectWellFormed(outside);
  EXPECT_EQ(outside->GetNumberOfPoints(), 0);
  EXPECT_EQ(outside->GetNumberOfVerts(), 0);
}

TEST(RemoveOutliers, DropsAnIsolatedPointAndKeepsADenseCluster) {
  std::vector<ColouredPoint> points = Grid(7, 0.1);  // 49 points, each with many neighbours
  points.push_back({50, 50, 50, {255, 0, 0}});
  for (bool withCells : {true, false}) {
    auto cloud = MakeCloud(points);
    ASSERT_TRUE(RemoveOutliers(cloud, withCells, 0.1));
    ExpectWellFormed(cloud);
    EXPECT_EQ(cloud->GetNumberOfPoints(), 49);
    EXPECT_EQ(cloud->GetNumberOfVerts(), withCells ? 49 : 0);
    // The grid ends at x = 0.6, so together with the count of 49 this shows that the point at 50
    // was the one removed.
    for (vtkIdType i = 0; i < cloud->GetNumberOfPoints(); ++i) EXPECT_LT(cloud->GetPoint(i)[0], 1.0);
  }
}

TEST(SmoothCloud, ReducesTheSpreadOfANoisyPlaneAndKeepsColoursWithTheirPoints) {
  // A fixed seed repeats the same noise on each run, so the comparison of spreads does not vary
  // from run to run.
  std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::vector<ColouredPoint> points;
  // Red holds i, 0 to 39, which fits a byte and gives the original x as i * 0.1. The final check
  // allows 0.05, half a column, so colours that slipped to another column's points would show.
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 40; ++j)
      points.push_back({i * 0.1, j * 0.1, noise(rng), {static_cast<unsigned char>(i), 0, 0}});
  // Standard deviation of z, the root of the mean square less the squared mean, so a plane shifted
  // as a whole would not count as spread.
  auto spread = [](vtkPolyData* cloud) {
    double sum = 0.0, sum2 = 0.0;
    const vtkIdType n = cloud->GetNumberOfPoints();
    for (vtkIdType i = 0; i < n; ++i) {
      const double z = cloud->GetPoint(i)[2];
      sum += z;
      sum2 += z * z;
    }
    return std::sqrt(sum2 / n - (sum / n) * (sum / n));
  };
  auto cloud = MakeCloud(points);
  const double before = spread(cloud);
  ASSERT_TRUE(SmoothCloud(cloud, 0.1));
  ExpectWellFormed(cloud);
  // All 40 x 40 points have plenty of neighbours within 0.4, so the fit drops none.
  EXPECT_EQ(cloud->GetNumberOfPoints(), 1600);
  EXPECT_EQ(cloud->GetNumberOfVerts(), 0);
  EXPECT_LT(spread(cloud), 0.5 * before);
  // The red channel holds the column: a projected point stays near its column.
  for (vtkIdType i = 0; i < cloud->GetNumberOfPoints(); ++i)
    EXPECT_NEAR(cloud->GetPoint(i)[0], 0.1 * ColourOf(cloud, i)[0], 0.05) << i;
}

TEST(PointCloudFilters, ReplaceAndReleaseTheInput) {
  using Filter = std::function<bool(vtkSmartPointer<vtkPolyData>&)>;
  const std::vector<Filter> filters = {
      [](auto& c) { return RemoveOutliers(c, true, 0.1); },
      [](auto& c) { return SmoothCloud(c, 0.1); },
      [](auto& c) { return ThinCloud(c, 0.1); },
  };
  for (size_t f = 0; f < filters.size(); ++f) {
    auto cloud = MakeCloud(Grid(5, 0.1));
    // A weak pointer holds no reference and turns null when the last owner lets go; a smart
    // pointer here would itself keep the input alive.
    vtkWeakPointer<vtkPolyData> input = cloud.Get();
    ASSERT_TRUE(filters[f](cloud)) << f;
    EXPECT_EQ(input.Get(), nullptr) << f;  // nobody else held it, so it is gone
    ExpectWellFormed(cloud);
    EXPECT_GT(cloud->GetNumberOfPoints(), 0) << f;
  }
}

TEST(PointCloudFilters, EmptyAndNullCloudsStayUsable) {
  // Two points 100 apart with a radius of 4 are both removed, which yields a real filter result
  // with no points to feed through the other filters.
  auto cloud = MakeCloud({{0, 0, 0}, {100, 0, 0}});
  ASSERT_TRUE(RemoveOutliers(cloud, false, 1.0));
  ASSERT_EQ(cloud->GetNumberOfPoints(), 0);
  ASSERT_TRUE(SmoothCloud(cloud, 1.0));
  ASSERT_TRUE(ThinCloud(cloud, 1.0));
  ASSERT_TRUE(RemoveOutliers(cloud, true, 1.0));
  ExpectWellFormed(cloud);
  EXPECT_EQ(cloud->GetNumberOfPoints(), 0);

  vtkSmartPointer<vtkPolyData> none;
  ASSERT_TRUE(ThinCloud(none, 1.0));
  ExpectWellFormed(none);
  EXPECT_EQ(none->GetNumberOfPoints(), 0);
}

TEST(PointCloudFilters, UnusableDistanceLeavesTheCloudAsItWas) {
  for (double a : {0.0, -1.0, std::nan(""), HUGE_VAL, 1e-60}) {
    auto cloud = MakeCloud(Grid(3, 0.1));
    // The address is kept because a refusal must come before the cloud is taken: an equal but
    // newly built cloud would fail the check below.
    vtkPolyData* before = cloud;
    // 1e-60 is positive but vanishes in single precision: only the voxel grid refuses it.
    const bool tiny = a == 1e-60;
    EXPECT_EQ(ThinCloud(cloud, a), false) << a;
    // The other two filters work with the distance in double precision and would accept 1e-60,
    // replacing the cloud and breaking the address check.
    if (!tiny) {
      EXPECT_FALSE(RemoveOutliers(cloud, true, a)) << a;
      EXPECT_FALSE(SmoothCloud(cloud, a)) << a;
    }
    EXPECT_EQ(cloud.Get(), before);
    EXPECT_EQ(cloud->GetNumberOfPoints(), 9);
  }
}

TEST(PointCloudConversion, SinglePrecisionAndColoursCutToBytes) {
  // Neither 1/3 nor 1e8 + 1 fits a float exactly; near 1e8 floats are 8 apart, so z becomes 1e8.
  auto cloud = MakeCloud({{1.0 / 3.0, 2.0, 1e8 + 1.0}});
  auto colours = vtkSmartPointer<vtkFloatArray>::New();
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  // One value for each rule of the byte cut: a fraction to truncate, one above the range and one
  // below it.
  const float tuple[3] = {12.9f, 300.0f, -4.0f};
  colours->InsertNextTypedTuple(tuple);
  cloud->GetPointData()->SetScalars(colours);

  auto pcl = reconstruction::PolyDataToCloud(cloud);
  ASSERT_EQ(pcl->size(), 1u);
  EXPECT_EQ(pcl->width, 1u);
  EXPECT_EQ(pcl->height, 1u);
  EXPECT_TRUE(pcl->is_dense);
  EXPECT_EQ((*pcl)[0].x, static_cast<float>(1.0 / 3.0));
  EXPECT_EQ((*pcl)[0].z, static_cast<float>(1e8 + 1.0));
  EXPECT_EQ((*pcl)[0].r, 12);
  EXPECT_EQ((*pcl)[0].g, 255);
  EXPECT_EQ((*pcl)[0].b, 0);

  auto back = reconstruction::CloudToPolyData(*pcl, true);
  ExpectWellFormed(back);
  // Going back to double does not restore the lost digits: the value is the float nearest to 1/3.
  EXPECT_EQ(back->GetPoint(0)[0], static_cast<double>(static_cast<float>(1.0 / 3.0)));
  EXPECT_EQ(ColourOf(back, 0), (std::array<int, 3>{12, 255, 0}));
  EXPECT_EQ(back->GetNumberOfVerts(), 1);

  // No colour array at all: black points rather than a crash.
  cloud->GetPointData()->RemoveArray("RGB");
  EXPECT_EQ(reconstruction::PolyDataToCloud(cloud)->at(0).r, 0);
}

TEST(PointCloudConversion, ProcessesMessagesWhileConverting) {
  int pumps = 0;
  platform::SetMessagePump([&] { ++pumps; });
  auto cloud = MakeCloud(Grid(50, 0.01));  // 2500 points, all kept
  ASSERT_TRUE(RemoveOutliers(cloud, false, 0.01));
  // The pump refers to a local counter, so it is taken out before the test ends; a later
  // conversion would otherwise write to a dead variable.
  platform::SetMessagePump(nullptr);
  EXPECT_EQ(cloud->GetNumberOfPoints(), 2500);
  // Each direction pumps at indices 0, 1000 and 2000, six times in all; one direction alone would
  // give three and miss the bound.
  EXPECT_GE(pumps, 4);  // both directions, every 1000 points
}

}  // namespace

}  // namespace pixolt
