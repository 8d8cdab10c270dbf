#pragma once
// The ten camera presets of the 3D view and how a renderer's camera is put on one.

#include <array>
#include <optional>
#include <string>

class vtkRenderer;

namespace pixolt {

namespace view3d {
// Numbered as the view commands know them.
enum class StandardView {
  Top = 0,
  Bottom = 1,
  Front = 2,
  Back = 5,
  Left = 8,
  Right = 11,
  NW = 14,
  NE = 17,
  SW = 20,
  SE = 23
};

struct StandardViewPreset {
  StandardView view;
  const char* name;              // "Top", ..., "NE"
  const char* label;             // the command text: "Top", ..., "N-E"
  std::array<double, 3> offset;  // camera position relative to the scene centre
  std::array<double, 3> viewUp;  // as set before the camera reset
  double roll;                   // degrees, between the two camera resets
};

// All ten, in the order Top, Bottom, Front, Back, Left, Right, NW, NE, SW, SE.
const std::array<StandardViewPreset, 10>& StandardViewPresets();
const StandardViewPreset& PresetOf(StandardView view);

// "Top", "n-e", "NE", "se" ... (case-insensitive, with or without the dash).
std::optional<StandardView> StandardViewFromName(const std::string& name);

// The box a view frames: for point sets of some size (a bundle model, a reconstruction) the box
// from the 2nd to the 98th percentile of their points on each axis, widened by a tenth, so
// that a few far outliers do not shrink the bulk to a speck; small props (camera glyphs) with
// their whole bounds. Inverted bounds (xmin > xmax) when nothing is visible.
void FramingBounds(vtkRenderer* renderer, double bounds[6]);

// Looks at the centre of the framing bounds from the preset's side and fits them in.
// The camera reset replaces a view-up parallel to the viewing direction, and the roll turns the
// result, so Top and Bottom end with +Y up on the screen and the side views with +Z up. The
// clipping range still covers every visible prop. Does not render. Nothing happens without a renderer.
void ApplyStandardView(vtkRenderer* renderer, StandardView view);
}  // namespace view3d

}  // namespace pixolt
