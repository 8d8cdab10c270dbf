#pragma once
// Writes a photograph as a JPEG with the EXIF entries of a camera, through exiv2, so that import
// and self-calibration read it as they read a camera's file.

#include <string>

#include <opencv2/core.hpp>

namespace pixolt {

namespace synth {

struct ExifInfo {
  std::string make;
  std::string model;
  std::string serialNumber;
  double focalMm = 0.0;
  double pixelSizeMm = 0.0;           // gives the focal-plane resolution in pixels per inch
  std::string dateTime;               // "YYYY:MM:DD HH:MM:SS"
  double exposureTime = 1.0 / 800.0;  // seconds
  double fNumber = 5.6;
  int iso = 100;
};

// The rational n/d nearest to `value` with d = 10^k (k <= 6), as exiv2 stores it.
std::pair<int, int> ToRational(double value);

// Encodes `bgr` (8-bit, 3 channels) as JPEG of the given quality, adds the entries and writes it to
// `path` (atomically: a reader never sees half a file). Throws synth::Error on failure.
void WriteJpegWithExif(const std::string& path, const cv::Mat& bgr, int quality, const ExifInfo& info);

}  // namespace synth

}  // namespace pixolt
