#pragma once
// The project copy of a photograph: a tiled (128 x 128), JPEG-compressed GeoTIFF with
// power-of-two nearest-neighbour overviews, so that thumbnails, previews and matching read
// reduced levels and windows without decoding the whole image.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pixolt {

namespace project {

// "TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128", "COMPRESS=JPEG".
const std::vector<std::string>& ImageCopyCreationOptions();

// Overview factors of a raster: the shorter side halved (integer division) until it is at most
// 512 takes k halvings; the overviews are 2, 4, ..., 2^(k-1) (none for k <= 1).
std::vector<int> OverviewFactors(int width, int height);

// The nearest-neighbour reduction of `image` to width x height, taking the source pixel under
// each target pixel's centre (as GDAL's "NEAREST" overviews do).
cv::Mat NearestReduction(const cv::Mat& image, int width, int height);

// Writes `image` (8-bit, 1, 3 or 4 interleaved channels in OpenCV's blue-green-red(-alpha) order)
// to `path` with the "GTiff" driver and the creation options, one band per channel, each band
// taking the channel of the colour the driver gives it (red 2, green 1, alpha 3, any other 0),
// then its overviews. False on failure, with no file left at `path`.
bool WriteImageCopy(const std::string& path, const cv::Mat& image);

}  // namespace project

}  // namespace pixolt
