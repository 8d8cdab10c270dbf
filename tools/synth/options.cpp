/*
 * Reads option values from text, supplies default image counts and refuses options that cannot be
 * rendered. The parsers judge one text at a time and throw Error quoting it; ranges and the
 * interplay of fields are left to Validate, which ends by building a Lens from the options. A new
 * Layout has to be added to both switches, to the list in ParseLayout and to its message.
 */
#include "synth/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "support/text_case.h"
#include "support/text_number.h"
#include "synth/lens.h"

namespace pixolt {

namespace synth {

Options QuickOptions(Layout layout, const std::string& outDir, int width, int height, int images) {
  Options o;
  o.layout = layout;
  o.outDir = outDir;
  o.width = width;
  o.height = height;
  o.images = images;
  // Keeps the sensor width at 0.0066 * 2000 = 13.2 mm: a width of 500 gets pixels of 0.0264 mm,
  // and the unchanged focal length then sees the same horizontal field.
  o.pixelSizeMm = Options().pixelSizeMm * Options().width / width;
  o.writeSurface = false;
  return o;
}

std::string LayoutName(Layout layout) {
  switch (layout) {
    case Layout::Nadir:
      return "nadir";
    case Layout::Pole:
      return "pole";
    case Layout::Orbit:
      return "orbit";
    case Layout::Facade:
      return "facade";
  }
  return "nadir";
}

Layout ParseLayout(const std::string& text) {
  const std::string lower = support::ToLower(text);
  for (Layout l : {Layout::Nadir, Layout::Pole, Layout::Orbit, Layout::Facade}) {
    // Only the input is lowered, so LayoutName has to return lower-case names.
    if (lower == LayoutName(l)) return l;
  }
  throw Error("Unknown layout \"" + text + "\": use nadir, pole, orbit or facade");
}

std::array<int, 2> ParseSize(const std::string& text) {
  // Splits at the first x; any further one stays in the height's text, which then fails to parse
  // as an integer.
  const auto x = text.find_first_of("xX");
  if (x != std::string::npos) {
    auto w = support::StringToInt(text.substr(0, x));
    auto h = support::StringToInt(text.substr(x + 1));
    if (w && h && *w > 0 && *h > 0) return {*w, *h};
  }
  throw Error("Bad image size \"" + text + "\": expected WxH, for example 2000x1500");
}

template <std::size_t N>
std::array<double, N> ParseNumbers(const std::string& text, const std::string& what) {
  std::array<double, N> values{};
  std::size_t count = 0;
  std::stringstream stream(text);
  std::string field;
  bool ok = true;
  while (std::getline(stream, field, ',')) {
    auto v = support::StringToDouble(field);
    // The count is tested before the store below, so a surplus field cannot write past the array.
    if (!v || !std::isfinite(*v) || count >= N) {
      ok = false;
      break;
    }
    values[count++] = *v;
  }
  // getline yields no empty field after a final comma, so "1,2," would pass as two numbers without
  // the last test.
  if (!ok || count != N || (!text.empty() && text.back() == ',')) {
    throw Error("Bad " + what + " \"" + text + "\": expected " + std::to_string(N) +
                " comma-separated numbers");
  }
  return values;
}

// The template's body is visible in this source file only, so callers can link just these sizes;
// another N needs its own line here.
template std::array<double, 2> ParseNumbers<2>(const std::string&, const std::string&);
template std::array<double, 3> ParseNumbers<3>(const std::string&, const std::string&);
template std::array<double, 5> ParseNumbers<5>(const std::string&, const std::string&);

int DefaultImageCount(Layout layout) {
  switch (layout) {
    case Layout::Nadir:
      return 20;
    case Layout::Pole:
      return 16;
    case Layout::Orbit:
      return 24;
    case Layout::Facade:
      return 12;
  }
  return 20;
}

void Validate(const Options& o) {
  if (o.outDir.empty()) throw Error("No output folder given");
  // 0 passes because it stands for the layout's usual number.
  if (o.images < 0 || o.images > 10000) throw Error("The number of images must be between 1 and 10000");
  if (o.width < 16 || o.height < 16 || o.width > 20000 || o.height > 20000) {
    throw Error("The image size must be between 16 and 20000 pixels a side");
  }
  // Written as !(x > 0) so that NaN is refused too. This has to come before the division below.
  if (!(o.focalMm > 0.0) || !(o.pixelSizeMm > 0.0) || !std::isfinite(o.focalMm) ||
      !std::isfinite(o.pixelSizeMm)) {
    throw Error("The focal length and the pixel size must be positive");
  }
  const double focalPx = o.focalMm / o.pixelSizeMm;
  // At the limit the half field is atan(0.5 / 0.25) = 63.4 degrees. A side of 2000 pixels needs at
  // least 500; the default camera has 8.8 / 0.0066 = 1333.
  if (focalPx < 0.25 * std::max(o.width, o.height)) {
    throw Error("The focal length is too short for the image size (a field of view wider than 127 degrees)");
  }
  if (std::abs(o.ppOffsetX) > 0.25 * o.width || std::abs(o.ppOffsetY) > 0.25 * o.height) {
    throw Error("The principal-point offset must stay within a quarter of the image size");
  }
  if (!(o.noiseSigma >= 0.0) || o.noiseSigma > 64.0) throw Error("The noise sigma must be between 0 and 64");
  if (o.supersampling < 1 || o.supersampling > 8) throw Error("Supersampling must be between 1 and 8");
  if (o.jpegQuality < 1 || o.jpegQuality > 100) throw Error("The JPEG quality must be between 1 and 100");
  if (!(o.targetSize >= 0.0)) throw Error("The target size cannot be negative");
  for (double v : o.origin) {
    if (!std::isfinite(v)) throw Error("The origin must be three finite numbers");
  }
  for (double v : o.distortion) {
    if (!std::isfinite(v)) throw Error("The distortion coefficients must be finite numbers");
  }
  // The camera passport carries k1, k2, p1 and p2; its k3 is always written as 0, so a scene
  // rendered with another k3 would not match its own passport.
  if (o.distortion[4] != 0.0) {
    throw Error("k3 must be 0: the camera passport stores k1, k2, p1 and p2 only");
  }
  // Comes last, so that the lens is built from a checked size, focal length and coefficients. Lens
  // takes the principal point in absolute pixels, hence the added half sizes.
  Lens lens(o.width, o.height, focalPx, o.width / 2.0 + o.ppOffsetX, o.height / 2.0 + o.ppOffsetY,
            o.distortion);
  if (!lens.IsInvertibleOverImage()) {
    throw Error("The distortion folds over inside the image: the coefficients are too strong");
  }
}

}  // namespace synth

}  // namespace pixolt
