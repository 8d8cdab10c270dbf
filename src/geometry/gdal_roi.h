#pragma once
// Reading rasters through GDAL into OpenCV images, and the small owners around GDAL.

#include <memory>
#include <optional>
#include <string>

#include <gdal_priv.h>
#include <opencv2/core.hpp>

namespace pixolt {

namespace geometry {
// Registers GDAL's drivers once per process (later calls do nothing).
void EnsureGdalDrivers();

struct GdalDatasetCloser {
  void operator()(GDALDataset* dataset) const {
    if (dataset) GDALClose(GDALDataset::ToHandle(dataset));
  }
};
using GdalDatasetPtr = std::unique_ptr<GDALDataset, GdalDatasetCloser>;

// Opens a raster read-only and shared (registers the drivers first); null when GDAL cannot.
GdalDatasetPtr OpenGdalReadOnlyShared(const std::string& path);

// Reads the whole raster, or the window `region` given in pixels of the full raster, into
// `image`, resampled to the image's size with `resampling`. The image decides the result:
//  - its size and channel count (1 gray, 3 blue-green-red, 4 blue-green-red-alpha) when it is
//    allocated with 8-bit depth; an empty image is allocated to the window's size with 1 channel
//    for a gray source, 3 for a colour one and 4 for a colour one with alpha.
//  - a gray source fills every colour channel; a colour source gives gray by the usual weights.
// Colour bands are found by their colour interpretation (else bands 1, 2, 3 are red, green,
// blue); a palette band is expanded through its colour table; 16-bit data are scaled to 8 bits.
// False (the pixels then undefined) for a null dataset, a window outside the raster, an image
// that is not 8-bit, or a failed read.
bool GDALExtractROI(GDALDataset* dataset, cv::Mat& image,
                    const std::optional<cv::Rect>& region = std::nullopt,
                    GDALRIOResampleAlg resampling = GRIORA_Bilinear);
}  // namespace geometry

}  // namespace pixolt
