#pragma once
// What the calibration reads from a photograph: the camera, the raster, the nominal focal length
// and the focal-plane resolution that gives the pixel size, all from the EXIF block (exiv2 keys
// "Exif.Image.Model", "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
// "Exif.Photo.FocalLength", "Exif.Photo.FocalPlaneXResolution",
// "Exif.Photo.FocalPlaneResolutionUnit"), and the raster as the file itself stores it.

#include <optional>
#include <string>

namespace pixolt {

namespace calibration {

struct CameraExif {
  std::string model;  // empty when absent
  int exifWidth = 0;  // as the EXIF block states it (0 when absent)
  int exifHeight = 0;
  int width = 0;  // as the file stores it
  int height = 0;
  double focalMm = 0.0;                // 0 when absent
  double focalPlaneXResolution = 0.0;  // pixels per unit; 0 when absent or not a number
  int focalPlaneResolutionUnit = 0;    // 2 inch, 3 centimetre; 0 when absent

  // Pixel size in mm from the focal-plane resolution; 0 when it cannot be known.
  double PixelSizeMm() const;
};

// Nothing when the file cannot be opened as an image.
std::optional<CameraExif> ReadCameraExif(const std::string& path);

// A rational written as text "numerator/denominator" (a missing denominator counts as 1); 0 for
// anything else, a zero denominator included.
double ParseRationalText(const std::string& text);

}  // namespace calibration

}  // namespace pixolt
