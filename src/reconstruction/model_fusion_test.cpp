#include "reconstruction/model_fusion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <vtkPoints.h>
#include <vtkSmartPointer.h>

namespace pixolt::reconstruction {

namespace {

double Plane(double x, double y) {
  return 0.05 * x - 0.02 * y;
}

// Three models of one sloping plane on grids of spacing 1, each shifted by a fraction of a cell,
// with matching noise of 0.2. The last model also has a cluster of false matches 2 above the
// plane (within the reach of the others: farther off, nothing judges them), and the first a
// strip (x >= 34) that no other model reaches.
struct Fixture {
  vtkSmartPointer<vtkPoints> points = vtkSmartPointer<vtkPoints>::New();
  std::vector<int> models;
  std::vector<char> gross, lone;
  // The cameras look down on the plane from above.
  std::vector<Eigen::Vector3d> centres = {{10, 10, 50}, {15, 10, 50}, {20, 10, 50}};

  Fixture() {
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0.0, 0.2);
    const double shifts[3][2] = {{0.0, 0.0}, {0.5, 0.5}, {0.25, 0.75}};
    for (int m = 0; m < 3; ++m)
      for (int j = 0; j < 20; ++j)
        for (int i = 0; i < (m == 0 ? 40 : 30); ++i) {
          const double x = i + shifts[m][0], y = j + shifts[m][1];
          const bool isGross = m == 2 && i >= 10 && i < 13 && j >= 8 && j < 11;
          Add(x, y, Plane(x, y) + noise(random) + (isGross ? 2.0 : 0.0), m, isGross, x >= 33.5);
        }
  }
  void Add(double x, double y, double z, int model, bool isGross, bool isLone) {
    points->InsertNextPoint(x, y, z);
    models.push_back(model);
    gross.push_back(isGross);
    lone.push_back(isLone);
  }
};

double Error(vtkPoints* points, vtkIdType i) {
  double p[3];
  points->GetPoint(i, p);
  return p[2] - Plane(p[0], p[1]);
}

}  // namespace

TEST(ModelFusion, AveragesAgreeingModelsDropsContradictedPointsAndKeepsLoneOnes) {
  Fixture f;
  auto before = vtkSmartPointer<vtkPoints>::New();
  before->DeepCopy(f.points);
  std::vector<unsigned char> keep;
  ASSERT_TRUE(FuseModels(f.points, f.models, f.centres, 3.0, 1.0, keep, nullptr));
  ASSERT_EQ(keep.size(), f.models.size());
  double sumBefore = 0.0, sumAfter = 0.0;
  int overlapping = 0;
  for (vtkIdType i = 0; i < f.points->GetNumberOfPoints(); ++i) {
    if (f.gross[i]) {
      EXPECT_EQ(keep[i], 0) << "false match " << i;
      continue;
    }
    EXPECT_EQ(keep[i], 1) << "good point " << i;
    if (f.lone[i]) {
      double a[3], b[3];
      before->GetPoint(i, a);
      f.points->GetPoint(i, b);
      EXPECT_EQ(a[2], b[2]) << "a point no other model reaches moved";
      continue;
    }
    sumBefore += Error(before, i) * Error(before, i);
    sumAfter += Error(f.points, i) * Error(f.points, i);
    ++overlapping;
  }
  ASSERT_GT(overlapping, 1000);
  // Three independent depths: about 1 / sqrt(3) of the noise is left.
  EXPECT_LT(std::sqrt(sumAfter / overlapping), 0.7 * std::sqrt(sumBefore / overlapping));
}

// A wall under the edge of a roof: the roof's camera, above, cannot see it, and the wall's own
// camera, to the side, looks at it past the roof. The roof's plane runs above the wall points
// but has no say; a point of the wall model stuck in the air above the roof, in the view of
// both roof cameras, is dropped.
TEST(ModelFusion, OnlyAModelThatSawThroughThePointContradictsIt) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  std::vector<int> models;
  for (int m = 0; m < 2; ++m)  // two models of the roof, x 0 .. 9
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 10; ++i) {
        points->InsertNextPoint(i + 0.5 * m, j + 0.5 * m, 0.0);
        models.push_back(m);
      }
  const vtkIdType firstWall = points->GetNumberOfPoints();
  for (int j = 0; j < 10; ++j)
    for (int k = 1; k <= 4; ++k) {
      points->InsertNextPoint(10.0, j, -0.5 * k);  // wall below the roof's edge
      models.push_back(2);
    }
  const vtkIdType floating = points->InsertNextPoint(5.2, 5.2, 1.5);
  models.push_back(2);
  const std::vector<Eigen::Vector3d> centres = {{5, 5, 50}, {6, 5, 50}, {40, 5, 5}};
  std::vector<unsigned char> keep;
  ASSERT_TRUE(FuseModels(points, models, centres, 3.0, 1.0, keep, nullptr));
  for (vtkIdType i = firstWall; i < floating; ++i) EXPECT_EQ(keep[i], 1) << "wall point " << i;
  EXPECT_EQ(keep[floating], 0);
}

// Two models of the plane z = 0 seen from above, and one more point of the second model at
// height dz above a spot of the first model's grid. No second model contradicts it, so only what
// the first model saw decides.
TEST(ModelFusion, DropsAPointThatAModelSawWithoutConfirmingIt) {
  const struct {
    double dz;
    bool kept;
    const char* what;
  } cases[] = {
      {0.5, true, "confirmed: within the tolerance of the first model's plane"},
      {1.5, false, "in front of the first model's surface, which its camera saw"},
      {-1.5, true, "behind the first model's surface: hidden from its camera"},
      {5.0, true, "out of the first model's reach"},
  };
  for (const auto& c : cases) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    std::vector<int> models;
    for (int m = 0; m < 2; ++m)
      for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i) {
          points->InsertNextPoint(i + 0.5 * m, j + 0.5 * m, 0.0);
          models.push_back(m);
        }
    const vtkIdType probe = points->InsertNextPoint(5.2, 5.3, c.dz);
    models.push_back(1);
    const std::vector<Eigen::Vector3d> centres = {{5, 5, 50}, {7, 5, 50}};
    std::vector<unsigned char> keep;
    ASSERT_TRUE(FuseModels(points, models, centres, 3.0, 1.0, keep, nullptr));
    EXPECT_EQ(keep[probe] == 1, c.kept) << c.what;
    EXPECT_EQ(std::count(keep.begin(), keep.end() - 1, 1), probe) << c.what << ": the plane lost points";
  }
}

// Two models of one plane that lie 2 apart everywhere, as the models of real photographs do where
// their cameras carry the orientation's residual errors: beyond the tolerance of 1, yet what they
// share is their measured spread, not a false match, so every point is kept and they meet halfway.
TEST(ModelFusion, AllowsForTheModelsOwnSpread) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  std::vector<int> models;
  for (int m = 0; m < 2; ++m)
    for (int j = 0; j < 12; ++j)
      for (int i = 0; i < 12; ++i) {
        points->InsertNextPoint(i + 0.5 * m, j + 0.5 * m, 2.0 * m);
        models.push_back(m);
      }
  const std::vector<Eigen::Vector3d> centres = {{6, 6, 50}, {6, 6, 52}};
  std::vector<unsigned char> keep;
  ASSERT_TRUE(FuseModels(points, models, centres, 3.0, 1.0, keep, nullptr));
  EXPECT_EQ(std::count(keep.begin(), keep.end(), 1), points->GetNumberOfPoints());
  double p[3];
  points->GetPoint(5 * 12 + 5, p);  // inside model 0, well within model 1's reach
  EXPECT_NEAR(p[2], 1.0, 1e-9);
}

TEST(ModelFusion, LeavesThePointsAloneWhenAbortedOrGivenNoDistance) {
  Fixture f;
  auto before = vtkSmartPointer<vtkPoints>::New();
  before->DeepCopy(f.points);
  auto unchanged = [&] {
    for (vtkIdType i = 0; i < f.points->GetNumberOfPoints(); ++i)
      if (Error(f.points, i) != Error(before, i)) return false;
    return true;
  };
  std::vector<unsigned char> keep;
  EXPECT_FALSE(FuseModels(f.points, f.models, f.centres, 1.5, 2.0, keep, [] { return true; }));
  EXPECT_TRUE(unchanged());
  for (const double bad : {0.0, -1.0, std::nan("")}) {
    EXPECT_TRUE(FuseModels(f.points, f.models, f.centres, bad, 2.0, keep, nullptr));
    EXPECT_TRUE(FuseModels(f.points, f.models, f.centres, 1.5, bad, keep, nullptr));
    EXPECT_TRUE(unchanged());
    EXPECT_EQ(std::count(keep.begin(), keep.end(), 1), f.points->GetNumberOfPoints());
  }
}

}  // namespace pixolt::reconstruction
