#include "geometry/ground_step.h"

#include <gtest/gtest.h>

#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

namespace pixolt {

namespace {

vtkNew<vtkPolyData> Grid(int nx, int ny, double spacing, int copies = 1) {
  vtkNew<vtkPoints> points;
  points->SetDataTypeToDouble();
  for (int c = 0; c < copies; ++c)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) points->InsertNextPoint(1000 + i * spacing, -50 + j * spacing, 12.0);
  vtkNew<vtkPolyData> cloud;
  cloud->SetPoints(points);
  return cloud;
}

TEST(GroundStep, RegularGridGivesItsSpacing) {
  EXPECT_NEAR(geometry::compute_ground_step(Grid(40, 30, 0.25)), 0.25, 1e-9);
  // Duplicated points (a model merged twice) do not make the spacing zero.
  EXPECT_NEAR(geometry::compute_ground_step(Grid(20, 20, 0.5, 2)), 0.5, 1e-9);
  // A cloud larger than the sample limit is measured on a subset, still exactly here.
  EXPECT_NEAR(geometry::compute_ground_step(Grid(400, 300, 0.1)), 0.1, 1e-9);
}

TEST(GroundStep, TooFewOrCoincidentPointsGiveZero) {
  EXPECT_EQ(geometry::compute_ground_step(nullptr), 0.0);
  vtkNew<vtkPolyData> empty;
  EXPECT_EQ(geometry::compute_ground_step(empty), 0.0);
  EXPECT_EQ(geometry::compute_ground_step(Grid(1, 1, 1.0)), 0.0);
  EXPECT_EQ(geometry::compute_ground_step(Grid(1, 1, 1.0, 5)), 0.0);
  EXPECT_NEAR(geometry::compute_ground_step(Grid(2, 1, 3.0)), 3.0, 1e-12);
}

}  // namespace

}  // namespace pixolt
