#include "view3d/standard_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCellArray.h>
#include <vtkCubeSource.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "geometry/math_types.h"

namespace pixolt {

namespace {

struct ScreenAxes {
  geometry::Vector3 right, up, towardViewer;
};

// The camera's screen axes in world coordinates: rows of its view transform.
ScreenAxes AxesOf(vtkCamera* camera) {
  vtkMatrix4x4* m = camera->GetViewTransformMatrix();
  auto row = [m](int r) {
    return geometry::Vector3(m->GetElement(r, 0), m->GetElement(r, 1), m->GetElement(r, 2));
  };
  return {row(0), row(1), row(2)};
}

vtkSmartPointer<vtkRenderer> RendererWithBox() {
  auto box = vtkSmartPointer<vtkCubeSource>::New();
  box->SetBounds(0, 10, 100, 120, -5, 5);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputConnection(box->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  renderer->AddActor(actor);
  return renderer;
}

void ExpectNear(const geometry::Vector3& actual, const geometry::Vector3& expected, const char* what) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, 1e-6) << what << ": " << actual.transpose();
}

struct PresetCase {
  view3d::StandardView view;
  geometry::Vector3 right, up;  // on the screen, in world coordinates
};

TEST(StandardViewTest, PresetsLookFromTheirSideWithTheTabledScreenUp) {
  const PresetCase cases[] = {
      {view3d::StandardView::Top, {1, 0, 0}, {0, 1, 0}},
      {view3d::StandardView::Bottom, {-1, 0, 0}, {0, 1, 0}},
      {view3d::StandardView::Front, {1, 0, 0}, {0, 0, 1}},
      {view3d::StandardView::Back, {-1, 0, 0}, {0, 0, 1}},
      {view3d::StandardView::Left, {0, -1, 0}, {0, 0, 1}},
      {view3d::StandardView::Right, {0, 1, 0}, {0, 0, 1}},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(view3d::PresetOf(c.view).name);
    auto renderer = RendererWithBox();
    view3d::ApplyStandardView(renderer, c.view);
    vtkCamera* camera = renderer->GetActiveCamera();
    const double* focal = camera->GetFocalPoint();
    ExpectNear(geometry::Vector3(focal[0], focal[1], focal[2]), geometry::Vector3(5, 110, 0), "focal point");
    const auto& offset = view3d::PresetOf(c.view).offset;
    const double* dop = camera->GetDirectionOfProjection();
    ExpectNear(geometry::Vector3(dop[0], dop[1], dop[2]),
               -geometry::Vector3(offset[0], offset[1], offset[2]).normalized(), "direction");
    const ScreenAxes axes = AxesOf(camera);
    ExpectNear(axes.right, c.right, "screen right");
    ExpectNear(axes.up, c.up, "screen up");
  }
}

TEST(StandardViewTest, DiagonalPresetsKeepZUpAndLookDown) {
  for (view3d::StandardView view : {view3d::StandardView::NW, view3d::StandardView::NE,
                                    view3d::StandardView::SW, view3d::StandardView::SE}) {
    SCOPED_TRACE(view3d::PresetOf(view).name);
    auto renderer = RendererWithBox();
    view3d::ApplyStandardView(renderer, view);
    vtkCamera* camera = renderer->GetActiveCamera();
    const auto& offset = view3d::PresetOf(view).offset;
    const double* dop = camera->GetDirectionOfProjection();
    ExpectNear(geometry::Vector3(dop[0], dop[1], dop[2]),
               -geometry::Vector3(offset[0], offset[1], offset[2]).normalized(), "direction");
    const ScreenAxes axes = AxesOf(camera);
    // +Z is the screen's up once projected: no sideways tilt, and it points up.
    EXPECT_NEAR(axes.right.z(), 0.0, 1e-9);
    EXPECT_GT(axes.up.z(), 0.8);
    // East (+X) appears to the right when looking from the south, to the left from the north.
    EXPECT_EQ(axes.right.x() > 0, offset[1] < 0);
  }
}

TEST(StandardViewTest, EmptySceneStillGetsAValidCamera) {
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  view3d::ApplyStandardView(renderer, view3d::StandardView::Top);
  const ScreenAxes axes = AxesOf(renderer->GetActiveCamera());
  ExpectNear(axes.up, geometry::Vector3(0, 1, 0), "screen up");
  view3d::ApplyStandardView(nullptr, view3d::StandardView::Top);  // no renderer: nothing happens
}

TEST(StandardViewTest, NamesAndNumbers) {
  EXPECT_EQ(view3d::StandardViewFromName("Top"), view3d::StandardView::Top);
  EXPECT_EQ(view3d::StandardViewFromName("n-e"), view3d::StandardView::NE);
  EXPECT_EQ(view3d::StandardViewFromName("SW"), view3d::StandardView::SW);
  EXPECT_EQ(view3d::StandardViewFromName("S-E"), view3d::StandardView::SE);
  EXPECT_EQ(view3d::StandardViewFromName("north"), std::nullopt);
  EXPECT_EQ(view3d::StandardViewFromName(""), std::nullopt);
  int numbers[10];
  int k = 0;
  for (const auto& preset : view3d::StandardViewPresets()) numbers[k++] = static_cast<int>(preset.view);
  const int expected[10] = {0, 1, 2, 5, 8, 11, 14, 17, 20, 23};
  EXPECT_TRUE(std::equal(numbers, numbers + 10, expected));
}

}  // namespace

}  // namespace pixolt

namespace pixolt {

namespace {

// A facade of points within ±3 and a handful of far outliers, as a bundle model may have them.
TEST(StandardViewTest, FramesTheBulkOfThePointsNotTheOutliers) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  for (int i = 0; i < 2000; ++i) {
    const int column = i % 50, row = i / 50;
    points->InsertNextPoint(-3.0 + 6.0 * column / 49.0, 0.2 * (i % 7), -3.0 + 6.0 * row / 39.0);
  }
  for (int i = 0; i < 5; ++i) points->InsertNextPoint(-18.0, 1.0, -29.0 + i);
  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  auto vertices = vtkSmartPointer<vtkCellArray>::New();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); ++i) vertices->InsertNextCell(1, &i);
  cloud->SetVerts(vertices);
  auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  mapper->SetInputData(cloud);
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  // A small prop (a camera glyph) in front of the facade is framed whole.
  auto glyph = vtkSmartPointer<vtkCubeSource>::New();
  glyph->SetBounds(-0.5, 0.5, -6.5, -5.5, -0.5, 0.5);
  auto glyphMapper = vtkSmartPointer<vtkPolyDataMapper>::New();
  glyphMapper->SetInputConnection(glyph->GetOutputPort());
  auto glyphActor = vtkSmartPointer<vtkActor>::New();
  glyphActor->SetMapper(glyphMapper);
  auto renderer = vtkSmartPointer<vtkRenderer>::New();
  renderer->AddActor(actor);
  renderer->AddActor(glyphActor);

  double bounds[6];
  view3d::FramingBounds(renderer, bounds);
  EXPECT_GT(bounds[0], -4.0);  // the outliers at x -18 and z -29 are left out
  EXPECT_LT(bounds[1], 4.0);
  EXPECT_GT(bounds[4], -4.0);
  EXPECT_LE(bounds[2], -6.5);  // the glyph is in
  EXPECT_GE(bounds[5], 2.9);   // the facade's edges are in

  view3d::ApplyStandardView(renderer, view3d::StandardView::Front);
  vtkCamera* camera = renderer->GetActiveCamera();
  const double* focal = camera->GetFocalPoint();
  EXPECT_LT(std::hypot(focal[0], focal[2]), 1.0);
  // The facade fills the view: the camera stands as far as the framed box needs, not as far as
  // the sphere around it (the glyph in front made that one twice too large).
  EXPECT_LT(camera->GetDistance(), 30.0);
  const double tanH = std::tan(vtkMath::RadiansFromDegrees(camera->GetViewAngle()) / 2);
  const double facadeDepth = camera->GetPosition()[1] - 0.0;  // the facade plane is y = 0..1.2
  EXPECT_GT(3.0 / (std::abs(facadeDepth) * tanH), 0.75) << "distance " << camera->GetDistance();
  // The outliers are still drawn, not clipped away.
  const double* range = camera->GetClippingRange();
  const double outlier[3] = {-18.0, 1.0, -29.0};
  const double* eye = camera->GetPosition();
  const double* direction = camera->GetDirectionOfProjection();
  double depth = 0;
  for (int i = 0; i < 3; ++i) depth += (outlier[i] - eye[i]) * direction[i];
  EXPECT_GT(range[1], depth);
  EXPECT_LT(range[0], depth);
}

}  // namespace

}  // namespace pixolt
