/*
 * Opens the raster through GDAL on each call, then either reports its size or resamples its whole
 * extent into one 8-bit, three-channel matrix. The caller's outputs are assigned only after the
 * last check, so a failed call leaves them as they were.
 */
#include "engine/image_reader.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <gdal_priv.h>

namespace pixolt {

namespace engine {
namespace {

struct DatasetCloser {
  void operator()(GDALDataset* ds) const {
    if (ds) GDALClose(GDALDataset::ToHandle(ds));
  }
};

GDALDataset* Open(const std::string& path) {
  static std::once_flag registered;
  // Concurrent first calls wait here until the drivers are registered; opening needs them.
  std::call_once(registered, [] { GDALAllRegister(); });
  // Opened per call and per thread: shared handles are per thread in GDAL, so workers never
  // share one dataset.
  return GDALDataset::FromHandle(GDALOpenShared(path.c_str(), GA_ReadOnly));
}

}  // namespace

bool ReadRasterSize(const std::string& path, int& width, int& height) {
  std::unique_ptr<GDALDataset, DatasetCloser> ds(Open(path));
  if (!ds || ds->GetRasterXSize() <= 0 || ds->GetRasterYSize() <= 0) return false;
  width = ds->GetRasterXSize();
  height = ds->GetRasterYSize();
  return true;
}

bool ReadReducedImage(const std::string& path, long long maxPixels, ReducedImage& out) {
  std::unique_ptr<GDALDataset, DatasetCloser> ds(Open(path));
  if (!ds) return false;
  const int W = ds->GetRasterXSize();
  const int H = ds->GetRasterYSize();
  const int bands = ds->GetRasterCount();
  if (W <= 0 || H <= 0 || bands <= 0) return false;
  double s = 1.0;
  // The product is taken in double because W * H can overflow int. With 8000 x 6000 and a budget
  // of 12000000, s is 0.5, giving 4000 x 3000.
  if (maxPixels > 0 && double(W) * H > double(maxPixels)) s = std::sqrt(double(maxPixels) / (double(W) * H));
  // A very thin raster could round to zero: 2 rows at s = 0.1 still give 1.
  const int w = std::max(1, int(std::lround(W * s)));
  const int h = std::max(1, int(std::lround(H * s)));

  cv::Mat rgb(h, w, CV_8UC3);
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = (w < W) ? GRIORA_Average : GRIORA_NearestNeighbour;
  int bandMap[3] = {1, 2, 3};
  // With one or two bands, band 1 fills all three channels and a second band is ignored.
  if (bands < 3) bandMap[1] = bandMap[2] = 1;
  // One interleaved read: pixel spacing 3 bytes, line spacing the row, band spacing 1 byte.
  const CPLErr err = ds->RasterIO(GF_Read, 0, 0, W, H, rgb.data, w, h, GDT_Byte, 3, bandMap, 3,
                                  static_cast<GSpacing>(rgb.step[0]), 1, &extra);
  if (err != CE_None) return false;
  out.rgb = rgb;
  out.fullWidth = W;
  out.fullHeight = H;
  // Taken from the rounded sizes, so the two axes can differ slightly from s and from each other.
  out.scaleX = double(w) / W;
  out.scaleY = double(h) / H;
  return true;
}

}  // namespace engine

}  // namespace pixolt
