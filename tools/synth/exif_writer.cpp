/*
 * Encodes an image as JPEG in memory, gives it an EXIF block built from the camera figures, and
 * only then writes the finished bytes to disk. Decimal figures pass through ToRational, whose
 * pairs URational and SRational turn into exiv2's unsigned and signed fractions. The pixel counts
 * come from the image itself, so the entries agree with the raster. A failure at any stage
 * surfaces as Error.
 */
#include "synth/exif_writer.h"

#include <cmath>

#include <exiv2/exiv2.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/atomic_file.h"
#include "synth/options.h"

namespace pixolt {

namespace synth {

std::pair<int, int> ToRational(double value) {
  int denominator = 1;
  while (denominator < 1000000 && std::abs(value * denominator - std::round(value * denominator)) > 1e-9 &&
         std::abs(value * denominator * 10.0) < 2e9) {
    denominator *= 10;
  }
  return {int(std::lround(value * denominator)), denominator};
}

namespace {
Exiv2::URational URational(double value) {
  const auto [n, d] = ToRational(value);
  return Exiv2::URational(std::uint32_t(n), std::uint32_t(d));
}
// Signed, because the shutter speed value drops below zero for exposures longer than one second.
Exiv2::Rational SRational(double value) {
  const auto [n, d] = ToRational(value);
  return Exiv2::Rational(n, d);
}
}  // namespace

void WriteJpegWithExif(const std::string& path, const cv::Mat& bgr, int quality, const ExifInfo& info) {
  std::vector<uchar> jpeg;
  if (!cv::imencode(".jpg", bgr, jpeg, {cv::IMWRITE_JPEG_QUALITY, quality})) {
    throw Error("Cannot encode the photograph " + path);
  }
  std::vector<uchar> bytes;
  try {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = info.make;
    exif["Exif.Image.Model"] = info.model;
    exif["Exif.Image.Orientation"] = std::uint16_t(1);
    exif["Exif.Image.DateTime"] = info.dateTime;
    exif["Exif.Photo.DateTimeOriginal"] = info.dateTime;
    exif["Exif.Photo.DateTimeDigitized"] = info.dateTime;
    if (!info.serialNumber.empty()) exif["Exif.Photo.BodySerialNumber"] = info.serialNumber;
    exif["Exif.Photo.FocalLength"] = URational(info.focalMm);
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(bgr.cols);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(bgr.rows);
    // A pixel of 0.005 mm gives 5080 pixels per inch. The pixel size must be set by the caller,
    // since its default of 0 has no resolution.
    const double perInch = 25.4 / info.pixelSizeMm;
    exif["Exif.Photo.FocalPlaneXResolution"] = URational(perInch);
    exif["Exif.Photo.FocalPlaneYResolution"] = URational(perInch);
    exif["Exif.Photo.FocalPlaneResolutionUnit"] = std::uint16_t(2);  // inch
    // The focal length a 35 mm frame (diagonal 43.27 mm) would need for the same field of view.
    const double diagonalMm = std::hypot(bgr.cols, bgr.rows) * info.pixelSizeMm;
    exif["Exif.Photo.FocalLengthIn35mmFilm"] = std::uint16_t(std::lround(info.focalMm * 43.27 / diagonalMm));
    exif["Exif.Photo.ExposureTime"] = URational(info.exposureTime);
    exif["Exif.Photo.FNumber"] = URational(info.fNumber);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t(info.iso);
    // APEX values: Av = 2 log2 N, Tv = -log2 t.
    exif["Exif.Photo.ApertureValue"] = URational(std::round(2.0 * std::log2(info.fNumber) * 100.0) / 100.0);
    // Rounding to two decimals keeps the fraction short: 1/800 s gives 9.6439, stored as 964/100.
    exif["Exif.Photo.ShutterSpeedValue"] =
        SRational(std::round(-std::log2(info.exposureTime) * 100.0) / 100.0);
    exif["Exif.Photo.ExposureProgram"] = std::uint16_t(2);
    exif["Exif.Photo.ColorSpace"] = std::uint16_t(1);  // sRGB

    auto image = Exiv2::ImageFactory::open(jpeg.data(), long(jpeg.size()));
    if (image.get() == nullptr) throw Error("Cannot add EXIF data to " + path);
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    // writeMetadata leaves the tagged JPEG in the image's own io, not in `jpeg`, so it is read
    // back from there, starting at the first byte.
    io.seek(0, Exiv2::BasicIo::beg);
    Exiv2::DataBuf buffer = io.read(long(io.size()));
    bytes.assign(buffer.pData_, buffer.pData_ + buffer.size_);
  } catch (const Error&) {
    // Keeps the message of an Error thrown above instead of wrapping it a second time below.
    throw;
  } catch (const std::exception& e) {
    throw Error("Cannot add EXIF data to " + path + ": " + e.what());
  }
  if (!support::WriteTextFileAtomically(path, std::string(bytes.begin(), bytes.end()))) {
    throw Error("Cannot write " + path);
  }
}

}  // namespace synth

}  // namespace pixolt
