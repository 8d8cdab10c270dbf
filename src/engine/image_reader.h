#pragma once
// Reads a raster reduced to a pixel budget through GDAL (overviews of tiled copies are used).

#include <string>

#include <opencv2/core.hpp>

namespace pixolt {

namespace engine {

struct ReducedImage {
  cv::Mat rgb;        // 8-bit, 3 channels (grey rasters are repeated)
  int fullWidth = 0;  // raster size at full resolution
  int fullHeight = 0;
  double scaleX = 1.0;  // reduced / full
  double scaleY = 1.0;
};

// False when the file cannot be opened or read. `maxPixels` <= 0 reads at full resolution.
bool ReadReducedImage(const std::string& path, long long maxPixels, ReducedImage& out);

// The raster's size from its header, without reading pixels. False when it cannot be opened.
bool ReadRasterSize(const std::string& path, int& width, int& height);

}  // namespace engine

}  // namespace pixolt
