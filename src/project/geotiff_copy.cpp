#include "project/geotiff_copy.h"

#include <algorithm>
#include <filesystem>

#include <cpl_string.h>
#include <gdal_priv.h>

#include "geometry/gdal_roi.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace project {

namespace {

// The channel of the interleaved image that a band of this colour takes.
int ChannelOf(GDALColorInterp colour) {
  switch (colour) {
    case GCI_RedBand:
      return 2;
    case GCI_GreenBand:
      return 1;
    case GCI_AlphaBand:
      return 3;
    default:
      return 0;
  }
}

bool WriteBands(GDALDataset& dataset, const cv::Mat& image) {
  const int bands = dataset.GetRasterCount();
  const int channels = image.channels();
  // Buffer channel k goes to bandOfChannel[k]: one interleaved write when every channel has
  // its own band, which lets the driver fill whole tiles at once.
  std::vector<int> bandOfChannel(channels, 0);
  bool oneToOne = bands == channels;
  for (int b = 1; b <= bands && oneToOne; ++b) {
    const int c = ChannelOf(dataset.GetRasterBand(b)->GetColorInterpretation());
    if (c >= channels || bandOfChannel[c] != 0)
      oneToOne = false;
    else
      bandOfChannel[c] = b;
  }
  const GSpacing pixel = channels;
  const GSpacing line = static_cast<GSpacing>(image.step[0]);
  if (oneToOne) {
    return dataset.RasterIO(GF_Write, 0, 0, image.cols, image.rows, const_cast<uchar*>(image.data),
                            image.cols, image.rows, GDT_Byte, bands, bandOfChannel.data(), pixel, line, 1,
                            nullptr) == CE_None;
  }
  for (int b = 1; b <= bands; ++b) {
    GDALRasterBand* band = dataset.GetRasterBand(b);
    const int c = std::min(ChannelOf(band->GetColorInterpretation()), channels - 1);
    if (band->RasterIO(GF_Write, 0, 0, image.cols, image.rows, const_cast<uchar*>(image.data) + c, image.cols,
                       image.rows, GDT_Byte, pixel, line, nullptr) != CE_None)
      return false;
  }
  return true;
}

// Overview levels are made empty by the driver and filled here from the pixels in memory: no
// second decoding of the JPEG tiles just written.
bool WriteOverviews(GDALDataset& dataset, const cv::Mat& image) {
  std::vector<int> factors = OverviewFactors(image.cols, image.rows);
  if (factors.empty()) return true;
  if (dataset.BuildOverviews("NONE", static_cast<int>(factors.size()), factors.data(), 0, nullptr, nullptr,
                             nullptr) != CE_None)
    return false;
  const int bands = dataset.GetRasterCount();
  const int levels = dataset.GetRasterBand(1)->GetOverviewCount();
  if (levels != static_cast<int>(factors.size())) return false;
  for (int level = 0; level < levels; ++level) {
    GDALRasterBand* first = dataset.GetRasterBand(1)->GetOverview(level);
    const cv::Mat reduced = NearestReduction(image, first->GetXSize(), first->GetYSize());
    const GSpacing pixel = reduced.channels();
    const GSpacing line = static_cast<GSpacing>(reduced.step[0]);
    for (int b = 1; b <= bands; ++b) {
      GDALRasterBand* band = dataset.GetRasterBand(b)->GetOverview(level);
      const int c =
          std::min(ChannelOf(dataset.GetRasterBand(b)->GetColorInterpretation()), reduced.channels() - 1);
      if (!band ||
          band->RasterIO(GF_Write, 0, 0, reduced.cols, reduced.rows, const_cast<uchar*>(reduced.data) + c,
                         reduced.cols, reduced.rows, GDT_Byte, pixel, line, nullptr) != CE_None)
        return false;
    }
  }
  return true;
}

}  // namespace

const std::vector<std::string>& ImageCopyCreationOptions() {
  static const std::vector<std::string> options = {"TILED=YES", "BLOCKXSIZE=128", "BLOCKYSIZE=128",
                                                   "COMPRESS=JPEG"};
  return options;
}

std::vector<int> OverviewFactors(int width, int height) {
  int m = std::min(width, height);
  int k = 0;
  if (m > 512) {
    while (m > 512) {
      m /= 2;
      ++k;
    }
  }
  std::vector<int> factors;
  for (int level = 1; level <= k - 1; ++level) factors.push_back(1 << level);
  return factors;
}

cv::Mat NearestReduction(const cv::Mat& image, int width, int height) {
  cv::Mat out(height, width, image.type());
  const size_t pixel = image.elemSize();
  std::vector<int> columns(width);
  for (int x = 0; x < width; ++x)
    columns[x] = std::min(image.cols - 1, static_cast<int>((x + 0.5) * image.cols / width));
  for (int y = 0; y < height; ++y) {
    const int sy = std::min(image.rows - 1, static_cast<int>((y + 0.5) * image.rows / height));
    const uchar* in = image.ptr(sy);
    uchar* o = out.ptr(y);
    for (int x = 0; x < width; ++x, o += pixel) std::copy_n(in + columns[x] * pixel, pixel, o);
  }
  return out;
}

bool WriteImageCopy(const std::string& path, const cv::Mat& image) {
  if (image.empty() || image.depth() != CV_8U) return false;
  geometry::EnsureGdalDrivers();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  if (!driver) return false;
  CPLStringList options;
  for (const std::string& option : ImageCopyCreationOptions()) options.AddString(option.c_str());
  // Written under a temporary name and renamed: a killed import leaves no half copy under the
  // image's name, only a temporary file that the next open of the project removes.
  return support::ReplaceFileAtomically(path, [&](const std::string& temp) {
    bool ok = false;
    CPLErrorReset();
    {
      geometry::GdalDatasetPtr target(
          driver->Create(temp.c_str(), image.cols, image.rows, image.channels(), GDT_Byte, options.List()));
      ok = target && WriteBands(*target, image) && WriteOverviews(*target, image);
    }
    // Tiles still in the cache are written when the file closes; a failure there (a full disk)
    // is only reported as an error.
    return ok && CPLGetLastErrorType() != CE_Failure && CPLGetLastErrorType() != CE_Fatal;
  });
}

}  // namespace project

}  // namespace pixolt
