#include "view3d/standard_view.h"

#include <gtest/gtest.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkCubeSource.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include "geometry/math_types.h"

namespace pixolt {

namespace {

struct ScreenAxes {
  Vector3 right, up, towardViewer;
};

// The camera's screen axes in world coordinates: rows of its view transform.
ScreenAxes AxesOf(vtkCamera* camera) {
  vtkMatrix4x4* m = camera->GetViewTransformMatrix();
  auto row = [m](int r) { return Vector3(m->GetElement(r, 0), m->GetElement(r, 1), m->GetElement(r, 2)); };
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

void ExpectNear(const Vector3& actual, const Vector3& expected, const char* what) {
  EXPECT_NEAR((actual - expected).norm(), 0.0, 1e-6) << what << ": " << actual.transpose();
}

struct PresetCase {
  StandardView view;
  Vector3 right, up;  // on the screen, in world coordinates
};

TEST(StandardViewTest, PresetsLookFromTheirSideWithTheTabledScreenUp) {
  const PresetCase cases[] = {
      {StandardView::Top, {1, 0, 0}, {0, 1, 0}},   {StandardView::Bottom, {-1, 0, 0}, {0, 1, 0}},
      {StandardView::Front, {1, 0, 0}, {0, 0, 1}}, {StandardView::Back, {-1, 0, 0}, {0, 0, 1}},
      {StandardView::Left, {0, -1, 0}, {0, 0, 1}}, {StandardView::Right, {0, 1, 0}, {0, 0, 1}},
  };
  for (const PresetCase& c : cases) {
    SCOPED_TRACE(PresetOf(c.view).name);
    auto renderer = RendererWithBox();
    ApplyStandardView(renderer, c.view);
    vtkCamera* camera = renderer->GetActiveCamera();
    const double* focal = camera->GetFocalPoint();
    ExpectNear(Vector3(focal[0], focal[1], focal[2]), Vector3(5, 110, 0), "focal point");
    const auto& offset = PresetOf(c.view).offset;
    const double* dop = camera->GetDirectionOfProjection();
    ExpectNear(Vector3(dop[0], dop[1], dop[2]), -Vector3(offset[0], offset[1], offset[2]).normalized(),
               "direction");
    const ScreenAxes axes = AxesOf(camera);
    ExpectNear(axes.right, c.right, "screen right");
    ExpectNear(axes.up, c.up, "screen up");
  }
}

TEST(StandardViewTest, DiagonalPresetsKeepZUpAndLookDown) {
  for (StandardView view : {StandardView::NW, StandardView::NE, StandardView::SW, StandardView::SE}) {
    SCOPED_TRACE(PresetOf(view).name);
    auto renderer = RendererWithBox();
    ApplyStandardView(renderer, view);
    vtkCamera* camera = renderer->GetActiveCamera();
    const auto& offset = PresetOf(view).offset;
    const double* dop = camera->GetDirectionOfProjection();
    ExpectNear(Vector3(dop[0], dop[1], dop[2]), -Vector3(offset[0], offset[1], offset[2]).normalized(),
               "direction");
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
  ApplyStandardView(renderer, StandardView::Top);
  const ScreenAxes axes = AxesOf(renderer->GetActiveCamera());
  ExpectNear(axes.up, Vector3(0, 1, 0), "screen up");
  ApplyStandardView(nullptr, StandardView::Top);  // no renderer: nothing happens
}

TEST(StandardViewTest, NamesAndNumbers) {
  EXPECT_EQ(StandardViewFromName("Top"), StandardView::Top);
  EXPECT_EQ(StandardViewFromName("n-e"), StandardView::NE);
  EXPECT_EQ(StandardViewFromName("SW"), StandardView::SW);
  EXPECT_EQ(StandardViewFromName("S-E"), StandardView::SE);
  EXPECT_EQ(StandardViewFromName("north"), std::nullopt);
  EXPECT_EQ(StandardViewFromName(""), std::nullopt);
  int numbers[10];
  int k = 0;
  for (const auto& preset : StandardViewPresets()) numbers[k++] = static_cast<int>(preset.view);
  const int expected[10] = {0, 1, 2, 5, 8, 11, 14, 17, 20, 23};
  EXPECT_TRUE(std::equal(numbers, numbers + 10, expected));
}

}  // namespace

}  // namespace pixolt
