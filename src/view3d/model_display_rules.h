#pragma once
// Display rules of a model that need no VTK pipeline: packed colours, the representation modes
// and what each needs, how a file's point arrays decide its colouring, colour maps, and where
// a camera glyph sits.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "geometry/math_types.h"

namespace pixolt {

namespace view3d {
// ---- packed colours 0x00BBGGRR ----
inline constexpr unsigned kColorWhite = 16777215;  // (255, 255, 255)
inline constexpr unsigned kColorYellow = 65535;    // (255, 255, 0): every camera glyph
inline constexpr unsigned kColorOrange = 33023;    // (255, 128, 0): the selected image's glyph
inline constexpr unsigned kColorGrey64 = 4210752;  // (64, 64, 64): the background's bottom colour

unsigned PackColor(int red, int green, int blue);
// Components 0..1 (each times 255, rounded).
unsigned PackColor(const double rgb[3]);
// Components 0..1.
std::array<double, 3> UnpackColor(unsigned packed);
}  // namespace view3d

// ---- representation modes 0..15 ----
enum class Surface { Points, Wireframe, Surface };
enum class Colouring { TrueColour, Intensity, Solid, Texture };

namespace view3d {
struct RepresentationRule {
  Surface surface;
  Colouring colouring;
  int colorMap;  // 1 grey, 2 red to blue, 3 blue to red for the intensity rows; else 0
};

// Nothing for modes outside 0..15.
std::optional<RepresentationRule> RepresentationRuleOf(int mode);

// Which of the arrays the modes need are present (names compared lower-cased).
struct ArrayPresence {
  bool rgb = false;
  bool intensity = false;
  bool texture = false;
};
ArrayPresence ScanArrayNames(const std::vector<std::string>& names);

// The true-colour rows need "rgb", the intensity rows "intensity", the texture row a texture
// and "texture"; solid colour needs nothing.
bool RequirementMet(const RepresentationRule& rule, const ArrayPresence& arrays, bool hasTexture);

// ---- colouring of a model read from a file ----
// Exact array names by class, empty when the file has none; a later array of a class replaces
// an earlier one.
struct PointArrayClasses {
  std::string rgb, gray, intensity, intensity8, intensity16, scanpos, texture;
};
PointArrayClasses ClassifyPointArrays(const std::vector<std::string>& names);

struct ColouringChoice {
  enum Kind { Array, Texture, Solid } kind = Solid;
  std::string array;  // for Array and Texture
  int colorMap = 0;   // 0 true colour, 1 grey
};
// True colour ("rgb", else "gray"), else grey-mapped intensity ("intensity", "intensity_8",
// "intensity_16"), else texture coordinates, else a solid colour.
ColouringChoice ChooseColouring(const PointArrayClasses& classes);

// ---- colour maps of the lookup table ----
struct ColorMapRanges {
  std::array<double, 2> hue, saturation, value;
};
// Maps 1 grey, 2 red to blue, 3 blue to red; nothing for 0 and others.
std::optional<ColorMapRanges> ColorMapRangesOf(int colorMap);

// ---- camera glyph pose ----
// Row by row 4x4: the glyph's x axis (its lens) along minus the camera's z axis (the viewing
// direction), y along the camera's y and z along the camera's x; translation = position.
std::array<double, 16> GlyphPoseMatrix(const geometry::Point3& position,
                                       const geometry::Matrix3& cameraToWorld);
}  // namespace view3d

}  // namespace pixolt
