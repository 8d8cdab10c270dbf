/*
 * Checks point selection, the selection file's text format and the writing of cleaned model
 * versions. Most tests use a ten-point cloud in which position and colour follow from the index,
 * so a wrong, shifted or reordered point shows up in its values. The polygon test compares against
 * a plain crossing test over a large grid instead. The removal tests go from index list to
 * described selection to written version, in a temporary directory, and the refusal test ends by
 * checking that no new version appeared.
 */
#include "view3d/point_removal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>

#include <vtkCellArray.h>
#include <vtkPlanes.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/vtp_io.h"
#include "testing/test_env.h"
#include "view3d/view3d_test_fixture.h"

namespace pixolt {

namespace view3d {
namespace {

namespace fs = std::filesystem;

// Ten points on a line, point i at (i, 2i, 0.5i) coloured (20i, 255 - i, 7i).
vtkSmartPointer<vtkPolyData> TenPoints() {
  auto points = vtkSmartPointer<vtkPoints>::New();  // float, as the models are stored
  auto verts = vtkSmartPointer<vtkCellArray>::New();
  auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
  rgb->SetName("RGB");
  rgb->SetNumberOfComponents(3);
  for (vtkIdType i = 0; i < 10; ++i) {
    points->InsertNextPoint(static_cast<double>(i), 2.0 * i, 0.5 * i);
    // One vertex cell per point, the same layout WithoutPoints has to produce. The colours also
    // stay within a byte: point 9 gets (180, 246, 63).
    verts->InsertNextCell(1, &i);
    rgb->InsertNextTuple3(20.0 * i, 255.0 - i, 7.0 * i);
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  data->SetVerts(verts);
  data->GetPointData()->AddArray(rgb);
  return data;
}

// After the format number and the point count come seven lines per point: index, x, y, z, red,
// green, blue. Points keep the order given, so 7 comes before 2 and nothing is sorted on the way
// out or back.
TEST(SelectionFileTest, WritesTheDocumentedLinesAndReadsThemBack) {
  const std::vector<SelectedPoint> points = {{7, {1.5, -2.25, 1e3}, {255, 0, 17}}, {2, {0, 0, 0}, {1, 2, 3}}};
  EXPECT_EQ(
      FormatSelectionFile(points),
      "100\n2\n7\n1.500000\n-2.250000\n1000.000000\n255\n0\n17\n2\n0.000000\n0.000000\n0.000000\n1\n2\n3\n");
  pixolt::test::TempDir dir;
  const std::string model = (dir / "proj_target.vtp").string();
  EXPECT_EQ(SelectionFilePath(model, 0), (dir / "proj_target_t0.tid").string());
  EXPECT_EQ(VersionModelPath(model, 0), model);
  EXPECT_EQ(VersionModelPath(model, 3), (dir / "proj_target_t3.vtp").string());
  ASSERT_TRUE(WriteSelectionFile(SelectionFilePath(model, 0), points));
  const auto back = ReadSelectionFile(SelectionFilePath(model, 0));
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[0].id, 7);
  // Exact comparison is fine here, because -2.25 is unchanged by six decimals and has an exact
  // binary form.
  EXPECT_EQ((*back)[0].xyz[1], -2.25);
  EXPECT_EQ((*back)[0].rgb[2], 17);
  std::string why;
  // Only the version 0 file was written, so asking for version 1 must fail and give the reason.
  EXPECT_FALSE(ReadSelectionFile(SelectionFilePath(model, 1), &why));
  EXPECT_NE(why.find("no selection file"), std::string::npos);
}

TEST(SelectionFileTest, RejectsIncompleteOrForeignText) {
  struct Case {
    const char* text;
    bool accepted;
    std::size_t count;
  };
  // Rejected texts are wrong in one respect where possible: a count of 2 with seven numbers behind
  // it, a letter for a coordinate, a colour of 256, an index of -3. A count of 0 is still a valid,
  // empty selection.
  const Case cases[] = {
      {"100\n0\n", true, 0},
      {"250\n1\n3\n1\n2\n3\n4\n5\n6\n", true, 1},  // a later format number
      {"", false, 0},
      {"99\n0\n", false, 0},  // too old a format
      {"100\n-1\n", false, 0},
      {"100\n2\n3\n1\n2\n3\n4\n5\n6\n", false, 0},  // one group short
      {"100\n1\n3\n1\nx\n3\n4\n5\n6\n", false, 0},
      {"100\n1\n3\n1\n2\n3\n4\n256\n6\n", false, 0},
      {"100\n1\n-3\n1\n2\n3\n4\n5\n6\n", false, 0},
      {"100\n2000000000\n", false, 0},  // a huge count with no points ends at once
  };
  // A rejected text must also leave a reason in `why`; the point count is compared only when
  // parsing succeeded.
  for (const Case& c : cases) {
    std::string why;
    const auto parsed = ParseSelectionFile(c.text, &why);
    EXPECT_EQ(parsed.has_value(), c.accepted) << c.text;
    if (parsed)
      EXPECT_EQ(parsed->size(), c.count) << c.text;
    else
      EXPECT_FALSE(why.empty()) << c.text;
  }
}

TEST(PointRemovalTest, PlanesAndBoxesSelectTheirInside) {
  auto data = TenPoints();
  // Bounds count as inside: x from 2 to 4 and y up to 6 (so x <= 3).
  EXPECT_EQ(PointsInBox(data, {2, -1, -1, 4, 6, 10}), (std::vector<vtkIdType>{2, 3}));
  EXPECT_TRUE(PointsInBox(data, {20, 20, 20, 30, 30, 30}).empty());
  auto planes = vtkSmartPointer<vtkPlanes>::New();
  // The planes bound x to 6.5 and up. The other limits are wide enough for the whole line, so only
  // x decides and points 7, 8 and 9 remain.
  planes->SetBounds(6.5, 100, -100, 100, -100, 100);
  EXPECT_EQ(PointsInPlanes(data, planes), (std::vector<vtkIdType>{7, 8, 9}));
}

// A wavy outline of many vertices on a cloud large enough to be split over threads: the same
// points, in index order, as a crossing test over every edge, and the highlight holds them.
TEST(PointRemovalTest, PolygonSelectsWhatEveryEdgeTestSelects) {
  auto data = test::MakeGridCloud(400, -2.0, 2.0);  // 160 000 points over [0, 10]^2
  // A point with no usable x must not be selected. Comparisons with NaN are false, so the
  // reference loop below never toggles `inside` for it.
  data->GetPoints()->SetPoint(5, std::nan(""), 5.0, 0.0);
  // The identity takes world x, y, z to view x, y and depth; depth outside [-1, 1] is clipped,
  // which here drops x < 2.5 and x > 7.5.
  std::array<double, 16> identity{};
  // Elements 0, 5, 10 and 15 are the diagonal of the row-major matrix.
  for (std::size_t k = 0; k < 4; ++k) identity[5 * k] = 1.0;
  std::vector<std::array<double, 2>> polygon;
  // 500 vertices in steps of 2*pi/500 go once round (5, 5). The radius swings between 1.5 and 4.5
  // in nine lobes, so the outline is strongly concave and a test by bounding box or convex hull
  // would give other points.
  for (int k = 0; k < 500; ++k) {
    const double t = k * M_PI / 250, r = 3.0 + 1.5 * std::sin(9 * t);
    polygon.push_back({5.0 + r * std::cos(t), 5.0 + r * std::sin(t)});
  }
  std::vector<vtkIdType> expected;
  for (vtkIdType i = 0; i < data->GetNumberOfPoints(); ++i) {
    double p[3];
    data->GetPoint(i, p);
    bool inside = false;
    // `j` trails `k` by one and starts at the last vertex, so the closing edge is tested too.
    for (std::size_t k = 0, j = polygon.size() - 1; k < polygon.size(); j = k++) {
      const auto &a = polygon[k], &b = polygon[j];
      // An edge counts only if its ends lie on different sides of the point's y. That skips
      // horizontal edges, which would divide by zero, and counts a vertex shared by two edges
      // consistently.
      if ((a[1] > p[1]) != (b[1] > p[1]) && p[0] < (b[0] - a[0]) * (p[1] - a[1]) / (b[1] - a[1]) + a[0])
        inside = !inside;
    }
    if (inside && p[2] >= -1.0 && p[2] <= 1.0) expected.push_back(i);
  }
  // Guards the comparison below: two nearly empty lists would match without proving anything.
  ASSERT_GT(expected.size(), 10000u);
  const std::vector<vtkIdType> ids = PointsInPolygon(data, identity, polygon);
  EXPECT_EQ(ids, expected);

  auto highlight = SelectionPolyData(data, ids);
  ASSERT_EQ(highlight->GetNumberOfPoints(), static_cast<vtkIdType>(ids.size()));
  EXPECT_EQ(highlight->GetNumberOfVerts(), static_cast<vtkIdType>(ids.size()));
  // Samples every 997th point to keep the test quick; highlight point k must be data point ids[k].
  for (std::size_t k = 0; k < ids.size(); k += 997)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(highlight->GetPoint(static_cast<vtkIdType>(k))[c], data->GetPoint(ids[k])[c]);
}

TEST(PointRemovalTest, RemovingIndicesTwoAndSevenKeepsTheOthersInOrder) {
  pixolt::test::TempDir dir;
  const std::string model = (dir / "proj_target.vtp").string();
  auto data = TenPoints();
  const std::vector<SelectedPoint> selection = DescribeSelection(data, {2, 7});
  ASSERT_EQ(selection.size(), 2u);
  // Point 7 by the cloud's rule: 20 * 7 = 140, 255 - 7 = 248, 7 * 7 = 49.
  EXPECT_EQ(selection[1].rgb, (std::array<int, 3>{140, 248, 49}));
  EXPECT_EQ(LatestVersion(model), 0);

  const CleanResult result = RemoveSelection(model, 0, data, selection);
  ASSERT_EQ(result.status, CleanStatus::Removed) << result.message;
  EXPECT_EQ(result.removed, 2);
  EXPECT_EQ(result.kept, 8);
  EXPECT_EQ(result.newModelPath, (dir / "proj_target_t1.vtp").string());
  EXPECT_EQ(LatestVersion(model), 1);

  geometry::VtpFileContent back;
  ASSERT_TRUE(geometry::ReadVtpPolyData(result.newModelPath, back));
  ASSERT_EQ(back.polyData->GetNumberOfPoints(), 8);
  EXPECT_EQ(back.polyData->GetNumberOfVerts(), 8);
  auto* rgb = vtkUnsignedCharArray::SafeDownCast(back.polyData->GetPointData()->GetArray("RGB"));
  ASSERT_NE(rgb, nullptr);
  // The old index of the point now at k. Positions shift down after a removed point: new 2 is old
  // 3, and new 6 is old 8.
  const int expected[] = {0, 1, 3, 4, 5, 6, 8, 9};
  for (vtkIdType k = 0; k < 8; ++k) {
    const int i = expected[k];
    EXPECT_EQ(back.polyData->GetPoint(k)[0], i);
    EXPECT_EQ(rgb->GetValue(3 * k), 20 * i);
    EXPECT_EQ(rgb->GetValue(3 * k + 1), 255 - i);
  }

  // A further round selects in version 1 by its own indices: its index 2 is the former point 3.
  const std::vector<SelectedPoint> again = DescribeSelection(back.polyData, {2});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].xyz[0], 3.0);
  // The version number passed in must match the data: version 1's points with 1, which writes
  // version 2 and leaves 8 - 1 = 7 points.
  const CleanResult second = RemoveSelection(model, 1, back.polyData, again);
  ASSERT_EQ(second.status, CleanStatus::Removed) << second.message;
  EXPECT_EQ(second.kept, 7);
  EXPECT_EQ(LatestVersion(model), 2);
}

TEST(PointRemovalTest, ASelectionOfAnotherVersionOrModelChangesNothing) {
  pixolt::test::TempDir dir;
  const std::string model = (dir / "proj_target.vtp").string();
  auto data = TenPoints();
  struct Case {
    const char* what;
    SelectedPoint point;
    CleanStatus expected;
  };
  // One thing is wrong per case. Index 10 carries the values the line would have there, but the
  // cloud ends at 9. The second has point 3's colour at point 4's position, and the third has red
  // 61 where point 3 has 60.
  const Case cases[] = {
      {"index beyond the model", {10, {10, 20, 5}, {200, 245, 70}}, CleanStatus::ForeignSelection},
      {"another position", {3, {4, 8, 2}, {60, 252, 21}}, CleanStatus::ForeignSelection},
      {"another colour", {3, {3, 6, 1.5}, {61, 252, 21}}, CleanStatus::ForeignSelection},
  };
  for (const Case& c : cases) {
    const CleanResult result = RemoveSelection(model, 0, data, {c.point});
    EXPECT_EQ(result.status, c.expected) << c.what;
    EXPECT_NE(result.message.find("another model or version"), std::string::npos) << c.what;
  }
  EXPECT_EQ(RemoveSelection(model, 0, data, {}).status, CleanStatus::NoSelection);
  auto colourless = TenPoints();
  colourless->GetPointData()->RemoveArray("RGB");
  // Described from the coloured cloud on purpose: DescribeSelection returns an empty list for data
  // without "RGB", and the result would then be NoSelection.
  EXPECT_EQ(RemoveSelection(model, 0, colourless, DescribeSelection(data, {1})).status, CleanStatus::NoModel);
  EXPECT_FALSE(fs::exists(VersionModelPath(model, 1)));
}

}  // namespace
}  // namespace view3d

}  // namespace pixolt
