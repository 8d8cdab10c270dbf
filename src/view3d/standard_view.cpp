/*
 * Points a renderer's camera at the scene from one of ten fixed directions and sizes the view to
 * its contents. ApplyStandardView looks up the preset, asks FramingBounds for a box that ignores
 * stray points of large clouds, lets VTK place the camera, and then tightens the result with
 * FitBoxOnScreen. The order matters, because the final fit reads the focal point and screen axes
 * that the earlier steps set. Nothing here renders; the caller does that.
 */
#include "view3d/standard_view.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include <vtkActor.h>
#include <vtkActorCollection.h>
#include <vtkCamera.h>
#include <vtkDataSet.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderer.h>

#include "support/text_case.h"

namespace pixolt {

namespace {

// In the first six presets the view-up is parallel to the viewing direction. ResetCamera replaces
// such a view-up (x, y, z) by (-z, x, y), and the roll in the last column is relative to that
// result. For Top, (0, 0, 1) becomes (-1, 0, 0), and rolling by 90 degrees leaves +y pointing up
// the screen. Changing a view-up therefore means checking its roll too.
const std::array<view3d::StandardViewPreset, 10> kPresets{{
    {view3d::StandardView::Top, "Top", "Top", {0, 0, 1}, {0, 0, 1}, 90},
    {view3d::StandardView::Bottom, "Bottom", "Bottom", {0, 0, -1}, {0, 0, 1}, -90},
    {view3d::StandardView::Front, "Front", "Front", {0, -1, 0}, {0, 1, 0}, 0},
    {view3d::StandardView::Back, "Back", "Back", {0, 1, 0}, {0, 1, 0}, 0},
    {view3d::StandardView::Left, "Left", "Left", {-1, 0, 0}, {1, 0, 0}, 90},
    {view3d::StandardView::Right, "Right", "Right", {1, 0, 0}, {1, 0, 0}, -90},
    {view3d::StandardView::NW, "NW", "N-W", {-1, 1, 1}, {0, 0, 1}, 0},
    {view3d::StandardView::NE, "NE", "N-E", {1, 1, 1}, {0, 0, 1}, 0},
    {view3d::StandardView::SW, "SW", "S-W", {-1, -1, 1}, {0, 0, 1}, 0},
    {view3d::StandardView::SE, "SE", "S-E", {1, -1, 1}, {0, 0, 1}, 0},
}};

// Point sets with at least this many points are framed by their percentile box.
constexpr vtkIdType kBulkPoints = 500;
// Points sampled per axis for the percentiles: enough for a stable 2 %, cheap for any cloud.
constexpr vtkIdType kSamplePoints = 200000;
constexpr double kLowPercentile = 0.02;
constexpr double kHighPercentile = 0.98;
constexpr double kMargin = 0.1;

void Extend(double bounds[6], const double other[6]) {
  for (int i = 0; i < 3; ++i) {
    bounds[2 * i] = std::min(bounds[2 * i], other[2 * i]);
    bounds[2 * i + 1] = std::max(bounds[2 * i + 1], other[2 * i + 1]);
  }
}

// Lets names match regardless of case and hyphens: "N-W" and "nw" both become "nw".
std::string Normalized(const std::string& text) {
  std::string out = support::ToLower(text);
  out.erase(std::remove(out.begin(), out.end(), '-'), out.end());
  return out;
}

}  // namespace

const std::array<view3d::StandardViewPreset, 10>& view3d::StandardViewPresets() {
  return kPresets;
}

// A value that is not in the table gets the first preset, Top, so the returned reference is valid
// for any input.
const view3d::StandardViewPreset& view3d::PresetOf(view3d::StandardView view) {
  for (const auto& preset : kPresets) {
    if (preset.view == view) return preset;
  }
  return kPresets[0];
}

std::optional<view3d::StandardView> view3d::StandardViewFromName(const std::string& name) {
  const std::string wanted = Normalized(name);
  for (const auto& preset : kPresets) {
    if (Normalized(preset.name) == wanted) return preset.view;
  }
  return std::nullopt;
}

// Small actors count with their full bounds, large ones with the percentiles of their pooled world
// points. Bounds that come back inverted (minimum above maximum) mean that nothing is visible, and
// the caller has to test for that.
void view3d::FramingBounds(vtkRenderer* renderer, double bounds[6]) {
  renderer->ComputeVisiblePropBounds(bounds);
  if (bounds[0] > bounds[1]) return;
  // Starts inverted, so the first box merged in replaces every limit.
  double framed[6] = {VTK_DOUBLE_MAX,  -VTK_DOUBLE_MAX, VTK_DOUBLE_MAX,
                      -VTK_DOUBLE_MAX, VTK_DOUBLE_MAX,  -VTK_DOUBLE_MAX};
  std::array<std::vector<double>, 3> bulk;
  vtkActorCollection* actors = renderer->GetActors();
  vtkCollectionSimpleIterator it;
  actors->InitTraversal(it);
  while (vtkActor* actor = actors->GetNextActor(it)) {
    if (!actor->GetVisibility() || !actor->GetUseBounds()) continue;
    const double* actorBounds = actor->GetBounds();
    if (!actorBounds || !vtkMath::AreBoundsInitialized(actorBounds)) continue;
    vtkDataSet* data = actor->GetMapper() ? actor->GetMapper()->GetInput() : nullptr;
    const vtkIdType count = data ? data->GetNumberOfPoints() : 0;
    if (count < kBulkPoints) {
      double copy[6];
      std::copy(actorBounds, actorBounds + 6, copy);
      Extend(framed, copy);
      continue;
    }
    // Data points are in the actor's own coordinates, whereas the bounds merged above are in world
    // coordinates, so each sample goes through the actor's matrix.
    vtkMatrix4x4* matrix = actor->GetMatrix();
    // Integer division keeps every point up to 399,999; 500,000 points give a step of 2 and
    // 250,000 samples.
    const vtkIdType step = std::max<vtkIdType>(1, count / kSamplePoints);
    for (vtkIdType i = 0; i < count; i += step) {
      double p[4] = {0, 0, 0, 1};
      data->GetPoint(i, p);
      double w[4];
      matrix->MultiplyPoint(p, w);
      for (int a = 0; a < 3; ++a) bulk[a].push_back(w[a]);
    }
  }
  if (!bulk[0].empty()) {
    double box[6];
    for (int a = 0; a < 3; ++a) {
      std::vector<double>& v = bulk[a];
      const auto at = [&v](double q) {
        // The position is rounded down: with 500 samples, 0.02 * 499 = 9.98 picks index 9 and 0.98
        // * 499 = 489.02 picks index 489. nth_element only reorders the samples, so the second
        // call can work on what the first one left.
        auto nth = v.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), nth, v.end());
        return *nth;
      };
      const double low = at(kLowPercentile), high = at(kHighPercentile);
      const double margin = (high - low) * kMargin;
      box[2 * a] = low - margin;
      box[2 * a + 1] = high + margin;
    }
    Extend(framed, box);
  }
  // If no actor contributed, for example when the visible props are of another kind, the
  // renderer's own bounds stay in place.
  if (framed[0] <= framed[1]) std::copy(framed, framed + 6, bounds);
}

namespace {

// ResetCamera fits the sphere around the box: a facade seen from the front, with the cameras
// standing well in front of it, ends up a fraction of the window. This moves the camera along its
// viewing direction (or sets the parallel scale) so that the box's corners just fit the screen.
void FitBoxOnScreen(vtkRenderer* renderer, const double bounds[6]) {
  vtkCamera* camera = renderer->GetActiveCamera();
  const int* size = renderer->GetRenderWindow() ? renderer->GetSize() : nullptr;
  const double aspect = size && size[0] > 0 && size[1] > 0 ? double(size[0]) / size[1] : 1.0;
  // The rows of the view matrix's rotation part are the screen's right, its up and the direction
  // toward the viewer, all in world coordinates.
  vtkMatrix4x4* view = camera->GetViewTransformMatrix();
  double axes[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) axes[r][c] = view->GetElement(r, c);
  const double* focal = camera->GetFocalPoint();
  const double tanV = std::tan(vtkMath::RadiansFromDegrees(camera->GetViewAngle()) / 2);
  const double tanH = tanV * aspect;
  constexpr double kScreenMargin = 1.05;
  double distance = 0.0, halfHeight = 0.0, diagonal = 0.0;
  for (int i = 0; i < 3; ++i) diagonal += std::pow(bounds[2 * i + 1] - bounds[2 * i], 2);
  for (int corner = 0; corner < 8; ++corner) {
    double d[3];
    // Each bit of the corner number picks the minimum or maximum on one axis: corner 5 (binary
    // 101) is maximum x, minimum y, maximum z.
    for (int i = 0; i < 3; ++i) d[i] = bounds[2 * i + ((corner >> i) & 1)] - focal[i];
    const double u = std::abs(vtkMath::Dot(d, axes[0])) * kScreenMargin;
    const double v = std::abs(vtkMath::Dot(d, axes[1])) * kScreenMargin;
    const double t = vtkMath::Dot(d, axes[2]);  // toward the viewer
    // A corner lying t nearer the viewer than the focal point fits vertically when v / (distance -
    // t) <= tanV, which gives t + v / tanV; the width works the same way. With a 30 degree angle,
    // a corner 10 up and 2 forward needs 2 + 10.5 / 0.268, about 41.2. The last term keeps the
    // camera in front of the nearest corner even when u and v are zero.
    distance = std::max({distance, t + v / tanV, t + u / tanH, t + 0.01 * std::sqrt(diagonal)});
    halfHeight = std::max({halfHeight, v, u / aspect});
  }
  // Moving the camera does not change the size in parallel projection, so the scale, half the
  // visible height in world units, is set instead. A half-width of 20 in a 2:1 window needs a
  // scale of 10.
  if (camera->GetParallelProjection()) {
    if (halfHeight > 0) camera->SetParallelScale(halfHeight);
    return;
  }
  // Written as a negation so that NaN is caught too; the camera then stays where ResetCamera put
  // it.
  if (!(distance > 0) || !std::isfinite(distance)) return;
  camera->SetPosition(focal[0] + distance * axes[2][0], focal[1] + distance * axes[2][1],
                      focal[2] + distance * axes[2][2]);
}

}  // namespace

void view3d::ApplyStandardView(vtkRenderer* renderer, view3d::StandardView view) {
  if (!renderer) return;
  const view3d::StandardViewPreset& preset = view3d::PresetOf(view);
  double bounds[6];
  view3d::FramingBounds(renderer, bounds);
  // Without visible props the bounds stay inverted: frame a unit box at the origin instead, so
  // the camera still gets a valid view-up.
  if (bounds[0] > bounds[1]) {
    for (int i = 0; i < 3; ++i) {
      bounds[2 * i] = -1;
      bounds[2 * i + 1] = 1;
    }
  }
  double centre[3];
  for (int i = 0; i < 3; ++i) centre[i] = (bounds[2 * i] + bounds[2 * i + 1]) / 2;
  vtkCamera* camera = renderer->GetActiveCamera();
  // The offset gives only the direction, since ResetCamera chooses the distance; its length
  // therefore does not matter.
  camera->SetPosition(centre[0] + preset.offset[0], centre[1] + preset.offset[1],
                      centre[2] + preset.offset[2]);
  camera->SetFocalPoint(centre);
  camera->SetViewUp(preset.viewUp.data());
  // Has to run before the roll, because this call replaces a view-up that is parallel to the
  // viewing direction.
  renderer->ResetCamera(bounds);
  camera->Roll(preset.roll);
  renderer->ResetCamera(bounds);
  FitBoxOnScreen(renderer, bounds);
  // Outliers outside the framed box stay visible.
  renderer->ResetCameraClippingRange();
}

}  // namespace pixolt
