/*
 * Decides how a model is drawn and coloured from mode numbers and array names alone. A mode
 * becomes a RepresentationRule, which RequirementMet checks against the arrays that ScanArrayNames
 * found. Separately, ClassifyPointArrays sorts a model's array names and ChooseColouring takes the
 * first class present in its order of preference. The functions keep no state between calls.
 */
#include "view3d/model_display_rules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "support/text_case.h"

namespace pixolt {

namespace view3d {
// Red is the low byte: (255, 128, 0) gives 255 + 128 * 256 = 33023. Clamping comes before the
// shifts, since 256 or -1 would spill into the other components.
unsigned PackColor(int red, int green, int blue) {
  auto clamp = [](int v) { return static_cast<unsigned>(std::clamp(v, 0, 255)); };
  return clamp(red) | (clamp(green) << 8) | (clamp(blue) << 16);
}

unsigned PackColor(const double rgb[3]) {
  auto c = [](double v) { return static_cast<int>(std::lround(v * 255.0)); };
  return PackColor(c(rgb[0]), c(rgb[1]), c(rgb[2]));
}

std::array<double, 3> UnpackColor(unsigned packed) {
  return {(packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0, ((packed >> 16) & 0xFF) / 255.0};
}

std::optional<RepresentationRule> RepresentationRuleOf(int mode) {
  if (mode < 0 || mode > 15) return std::nullopt;
  // Must come before the row is worked out: 15 % 5 is 0 and would read as true colour.
  if (mode == 15) return RepresentationRule{Surface::Surface, Colouring::Texture, 0};
  // Five modes share each surface. Mode 7 is wireframe with row 2, the red to blue intensity map.
  const Surface surface = mode < 5 ? Surface::Points : mode < 10 ? Surface::Wireframe : Surface::Surface;
  const int row = mode % 5;  // 0 true colour, 1..3 intensity maps, 4 solid
  if (row == 0) return RepresentationRule{surface, Colouring::TrueColour, 0};
  if (row == 4) return RepresentationRule{surface, Colouring::Solid, 0};
  return RepresentationRule{surface, Colouring::Intensity, row};
}

ArrayPresence ScanArrayNames(const std::vector<std::string>& names) {
  ArrayPresence presence;
  for (const auto& name : names) {
    const std::string lower = support::ToLower(name);
    presence.rgb = presence.rgb || lower == "rgb";
    presence.intensity = presence.intensity || lower == "intensity";
    presence.texture = presence.texture || lower == "texture";
  }
  return presence;
}

bool RequirementMet(const RepresentationRule& rule, const ArrayPresence& arrays, bool hasTexture) {
  switch (rule.colouring) {
    case Colouring::TrueColour:
      return arrays.rgb;
    case Colouring::Intensity:
      return arrays.intensity;
    case Colouring::Texture:
      return hasTexture && arrays.texture;
    case Colouring::Solid:
      return true;
  }
  // Reached only with a value that is none of the enumerators.
  return false;
}

// Matching is on lower case, but the file's own spelling is stored, so "RGB" reaches
// ColouringChoice as "RGB". Unknown names are passed over.
PointArrayClasses ClassifyPointArrays(const std::vector<std::string>& names) {
  PointArrayClasses classes;
  for (const auto& name : names) {
    const std::string lower = support::ToLower(name);
    if (lower == "rgb")
      classes.rgb = name;
    else if (lower == "gray")
      classes.gray = name;
    else if (lower == "intensity")
      classes.intensity = name;
    else if (lower == "intensity_8")
      classes.intensity8 = name;
    else if (lower == "intensity_16")
      classes.intensity16 = name;
    else if (lower == "scanpos")
      classes.scanpos = name;
    else if (lower == "texture")
      classes.texture = name;
  }
  return classes;
}

// The order of the tests is the priority: with both "gray" and "intensity" present, gray wins and
// gets map 0. scanpos plays no part.
ColouringChoice ChooseColouring(const PointArrayClasses& classes) {
  if (!classes.rgb.empty()) return {ColouringChoice::Array, classes.rgb, 0};
  if (!classes.gray.empty()) return {ColouringChoice::Array, classes.gray, 0};
  if (!classes.intensity.empty()) return {ColouringChoice::Array, classes.intensity, 1};
  if (!classes.intensity8.empty()) return {ColouringChoice::Array, classes.intensity8, 1};
  if (!classes.intensity16.empty()) return {ColouringChoice::Array, classes.intensity16, 1};
  if (!classes.texture.empty()) return {ColouringChoice::Texture, classes.texture, 0};
  return {ColouringChoice::Solid, "", 0};
}

// Hue 0 is red and 0.6667 blue. Map 1 holds saturation at 0 and varies only the value, from black
// to white.
std::optional<ColorMapRanges> ColorMapRangesOf(int colorMap) {
  switch (colorMap) {
    case 1:
      return ColorMapRanges{{0, 0}, {0, 0}, {0, 1}};
    case 2:
      return ColorMapRanges{{0, 0.6667}, {1, 1}, {1, 1}};
    case 3:
      return ColorMapRanges{{0.6667, 0}, {1, 1}, {1, 1}};
    default:
      return std::nullopt;
  }
}

// The columns say where the glyph's axes go: with R the identity, x goes to (0, 0, -1) and z to
// (1, 0, 0). Swapping x and z alone would mirror the glyph; the minus sign keeps a rotation a
// rotation.
std::array<double, 16> GlyphPoseMatrix(const geometry::Point3& position, const geometry::Matrix3& R) {
  std::array<double, 16> m{};
  for (int i = 0; i < 3; ++i) {
    m[4 * i + 0] = -R(i, 2);
    m[4 * i + 1] = R(i, 1);
    m[4 * i + 2] = R(i, 0);
    m[4 * i + 3] = position[i];
  }
  m[15] = 1.0;
  return m;
}
}  // namespace view3d

}  // namespace pixolt
