#include "view3d/standard_view.h"

#include <algorithm>
#include <cctype>

#include <vtkCamera.h>
#include <vtkRenderer.h>

#include "support/text_case.h"

namespace pixolt {

namespace {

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

std::string Normalized(const std::string& text) {
  std::string out = support::ToLower(text);
  out.erase(std::remove(out.begin(), out.end(), '-'), out.end());
  return out;
}

}  // namespace

const std::array<view3d::StandardViewPreset, 10>& view3d::StandardViewPresets() {
  return kPresets;
}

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

void view3d::ApplyStandardView(vtkRenderer* renderer, view3d::StandardView view) {
  if (!renderer) return;
  const view3d::StandardViewPreset& preset = view3d::PresetOf(view);
  double bounds[6];
  renderer->ComputeVisiblePropBounds(bounds);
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
  camera->SetPosition(centre[0] + preset.offset[0], centre[1] + preset.offset[1],
                      centre[2] + preset.offset[2]);
  camera->SetFocalPoint(centre);
  camera->SetViewUp(preset.viewUp.data());
  renderer->ResetCamera(bounds);
  camera->Roll(preset.roll);
  renderer->ResetCamera(bounds);
}

}  // namespace pixolt
