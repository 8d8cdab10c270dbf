/*
 * Turns the EXIF data of a photograph into "name: value" texts by way of exiv2. GetExifData sets
 * the library up once, reads the file's metadata and appends the entries in a fixed order; Printed
 * and Number return nothing for a tag that is absent, so its entry is left out or a fallback is
 * used. Failures, thrown or not, end as false with an empty list.
 */
#include "support/exif_list.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include <exiv2/exiv2.hpp>

namespace pixolt {

namespace support {

namespace {

// Callers that arrive during the first run wait in call_once until it has finished, so no thread
// goes on to read with the library half set up.
void InitialiseExiv2() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The XMP toolkit starts lazily and not thread-safely; photographs are read on many threads.
    Exiv2::XmpParser::initialize();
    // Unknown maker notes and the like are the photograph's business, not the user's.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
  });
}

// Gives exiv2's readable form of a tag. The whole EXIF set is passed to print because some tags
// are interpreted with the help of others. A value of blanks alone counts as absent.
std::optional<std::string> Printed(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return std::nullopt;
  std::string text = it->print(&exif);
  // Trailing blanks and NULs of fixed-size ASCII fields.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<long> Number(const Exiv2::ExifData& exif, const char* key) {
  const auto it = exif.findKey(Exiv2::ExifKey(key));
  if (it == exif.end() || it->count() == 0) return std::nullopt;
  return it->toLong();
}

// EXIF stores coordinates and altitude without a sign; the direction is in a separate reference
// tag, so the two keys are kept together.
struct GpsTag {
  const char* name;
  const char* key;
  const char* ref;
};
constexpr GpsTag kGpsTags[] = {
    {"GPS Latitude", "Exif.GPSInfo.GPSLatitude", "Exif.GPSInfo.GPSLatitudeRef"},
    {"GPS Longitude", "Exif.GPSInfo.GPSLongitude", "Exif.GPSInfo.GPSLongitudeRef"},
    {"GPS Altitude", "Exif.GPSInfo.GPSAltitude", "Exif.GPSInfo.GPSAltitudeRef"},
};

}  // namespace

bool GetExifData(const std::string& path, std::vector<std::string>& entries) {
  entries.clear();
  InitialiseExiv2();
  try {
    auto image = Exiv2::ImageFactory::open(path);
    if (image.get() == nullptr) return false;
    // Opening does not load the metadata; before this call the EXIF set would be empty.
    image->readMetadata();
    const Exiv2::ExifData& exif = image->exifData();
    if (exif.empty()) return false;

    auto add = [&entries](const char* name, const std::string& value) {
      entries.push_back(std::string(name) + ": " + value);
    };
    auto addTag = [&](const char* name, const char* key) {
      if (auto value = Printed(exif, key)) add(name, *value);
    };

    add("File Name", std::filesystem::path(path).filename().string());
    // With an error code the size query does not throw, so a failure costs this one entry and not
    // the whole list.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) add("File Size", std::to_string(size) + " bytes");
    addTag("Camera Make", "Exif.Image.Make");
    addTag("Camera Model", "Exif.Image.Model");
    addTag("Serial Number", "Exif.Photo.BodySerialNumber");
    addTag("Lens Model", "Exif.Photo.LensModel");

    // The raster as the EXIF block states it, else as the file's own header says.
    long width = Number(exif, "Exif.Photo.PixelXDimension").value_or(0);
    long height = Number(exif, "Exif.Photo.PixelYDimension").value_or(0);
    // One missing or non-positive side replaces both, so width and height come from the same
    // source.
    if (width <= 0 || height <= 0) {
      width = image->pixelWidth();
      height = image->pixelHeight();
    }
    add("Resolution", std::to_string(width) + " x " + std::to_string(height));

    // DateTimeOriginal is the moment of the shot; DateTime is when the file was last changed and
    // serves only as a substitute.
    if (auto shot = Printed(exif, "Exif.Photo.DateTimeOriginal"))
      add("Shoot Time", *shot);
    else
      addTag("Shoot Time", "Exif.Image.DateTime");
    addTag("Exposure Time", "Exif.Photo.ExposureTime");
    if (auto fnumber = Printed(exif, "Exif.Photo.FNumber"))
      add("Aperture", *fnumber);
    else
      addTag("Aperture", "Exif.Photo.ApertureValue");
    addTag("ISO", "Exif.Photo.ISOSpeedRatings");
    addTag("Focal Length", "Exif.Photo.FocalLength");
    addTag("Focal Length 35mm", "Exif.Photo.FocalLengthIn35mmFilm");
    addTag("Exposure Program", "Exif.Photo.ExposureProgram");
    addTag("Exposure Bias", "Exif.Photo.ExposureBiasValue");
    addTag("Metering Mode", "Exif.Photo.MeteringMode");
    addTag("Flash", "Exif.Photo.Flash");
    addTag("White Balance", "Exif.Photo.WhiteBalance");
    addTag("Orientation", "Exif.Image.Orientation");
    addTag("Software", "Exif.Image.Software");
    for (const GpsTag& gps : kGpsTags) {
      if (auto value = Printed(exif, gps.key)) {
        // Without a reference the value is listed alone.
        const auto ref = Printed(exif, gps.ref);
        add(gps.name, ref ? *value + " " + *ref : *value);
      }
    }
    return true;
  } catch (const Exiv2::AnyError&) {
    // The exception may come after some entries were added; a partial list must not reach the
    // caller.
    entries.clear();
    return false;
  } catch (const std::exception&) {
    entries.clear();
    return false;
  }
}

}  // namespace support

}  // namespace pixolt
