/*
 * Reads the camera model, raster, focal length and focal-plane resolution of a photograph through
 * Exiv2. ReadCameraExif fetches each tag as text and sends the numeric ones through
 * ParseRationalText, so an absent or unreadable tag ends as 0 or an empty string, not as a
 * failure. PixelSizeMm then derives the pixel size from the stored resolution and unit.
 */
#include "calibration/camera_exif.h"

#include <cmath>
#include <mutex>

#include <exiv2/exiv2.hpp>

#include <cstdlib>

namespace pixolt {

namespace calibration {
namespace {

// Exiv2's XMP parser has to be initialised once before threads use it, which call_once ensures
// even when several photographs are read at the same time.
void InitialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    Exiv2::XmpParser::initialize();
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

std::string Text(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return {};
  std::string text = it->toString();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

// Without a slash substr(0, npos) takes the whole text. strtod stops at the first character it
// cannot use, so trailing text after the digits is ignored; "31068/10" gives 3106.8.
double ParseRationalText(const std::string& text) {
  const auto slash = text.find('/');
  const std::string num = text.substr(0, slash);
  const std::string den = slash == std::string::npos ? "1" : text.substr(slash + 1);
  char* end = nullptr;
  const double n = std::strtod(num.c_str(), &end);
  if (num.empty() || end == num.c_str()) return 0.0;
  const double d = std::strtod(den.c_str(), &end);
  if (den.empty() || end == den.c_str() || d == 0.0) return 0.0;
  const double value = n / d;
  return std::isfinite(value) ? value : 0.0;
}

double CameraExif::PixelSizeMm() const {
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(focalPlaneXResolution > 0.0)) return 0.0;
  if (focalPlaneResolutionUnit == 2) return 25.4 / focalPlaneXResolution;
  if (focalPlaneResolutionUnit == 3) return 10.0 / focalPlaneXResolution;
  return 0.0;
}

std::optional<CameraExif> ReadCameraExif(const std::string& path) {
  InitialiseExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path);
    if (image.get() == nullptr) return std::nullopt;
    // Fills in the raster size as well as the EXIF block, so it has to come before both are read.
    image->readMetadata();
    CameraExif out;
    out.width = image->pixelWidth();
    out.height = image->pixelHeight();
    const Exiv2::ExifData& exif = image->exifData();
    out.model = Text(exif, "Exif.Image.Model");
    out.exifWidth = static_cast<int>(ParseRationalText(Text(exif, "Exif.Photo.PixelXDimension")));
    out.exifHeight = static_cast<int>(ParseRationalText(Text(exif, "Exif.Photo.PixelYDimension")));
    out.focalMm = ParseRationalText(Text(exif, "Exif.Photo.FocalLength"));
    out.focalPlaneXResolution = ParseRationalText(Text(exif, "Exif.Photo.FocalPlaneXResolution"));
    out.focalPlaneResolutionUnit =
        static_cast<int>(ParseRationalText(Text(exif, "Exif.Photo.FocalPlaneResolutionUnit")));
    return out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace calibration

}  // namespace pixolt
