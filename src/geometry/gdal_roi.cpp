/*
 * Reads a window of a raster into an 8-bit OpenCV image whose size and channel count the caller
 * decides. GDALExtractROI checks the request, lets DescribeSource choose the bands and ReadNative
 * fetch them through ReadBands at the output size. When the channels already fit, the pixels go
 * straight into the caller's memory; otherwise, and for palettes, they pass through a temporary
 * image. GDAL does the resampling during the read, so colour conversion works on pixels of the
 * final size.
 */
#include "geometry/gdal_roi.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace {

// Which bands of the source make up which channel, in OpenCV order.
struct SourceLayout {
  std::vector<int> bands;  // gray: {g}; colour: {b, g, r}; with alpha: {b, g, r, a}
  bool palette = false;    // one band of indices into a colour table
};

// Looks for a full set of red, green and blue bands first, then for a palette in band 1, then
// takes bands 1 to 3 by position, and last band 1 as gray. The dataset must have at least one
// band, which GDALExtractROI checks beforehand.
SourceLayout DescribeSource(GDALDataset* dataset) {
  SourceLayout layout;
  const int count = dataset->GetRasterCount();
  // GDAL numbers bands from 1, so 0 can stand for "not found".
  int red = 0, green = 0, blue = 0, alpha = 0;
  for (int b = 1; b <= count; ++b) {
    switch (dataset->GetRasterBand(b)->GetColorInterpretation()) {
      case GCI_RedBand:
        // The first band of a colour wins; later ones with the same interpretation are ignored.
        red = red ? red : b;
        break;
      case GCI_GreenBand:
        green = green ? green : b;
        break;
      case GCI_BlueBand:
        blue = blue ? blue : b;
        break;
      case GCI_AlphaBand:
        alpha = alpha ? alpha : b;
        break;
      default:
        break;
    }
  }
  GDALRasterBand* first = dataset->GetRasterBand(1);
  // A palette band without a colour table is not expanded and falls through to the cases below.
  if (!(red && green && blue) && first->GetColorInterpretation() == GCI_PaletteIndex &&
      first->GetColorTable()) {
    layout.palette = true;
    layout.bands = {1};
    return layout;
  }
  if (red && green && blue) {
    layout.bands = {blue, green, red};
  } else if (count >= 3) {
    layout.bands = {3, 2, 1};
  } else {
    // One or two bands: only the first is used, so an alpha band beside a gray one is dropped.
    layout.bands = {1};
    return layout;
  }
  if (alpha) layout.bands.push_back(alpha);
  return layout;
}

// Pixel-interleaved read of `bands` into `buffer` (its size is the output size).
bool ReadBands(GDALDataset* dataset, const cv::Rect& window, std::vector<int> bands, cv::Mat& buffer,
               GDALDataType type, GDALRIOResampleAlg resampling) {
  GDALRasterIOExtraArg extra;
  INIT_RASTERIO_EXTRA_ARG(extra);
  extra.eResampleAlg = resampling;
  // The spacings describe interleaved pixels in bytes. For 16-bit data with 3 channels a sample is
  // 2 bytes, so the next band starts 2 bytes on and the next pixel 6. The line spacing is the
  // matrix step, which keeps rows right in a view of a wider image.
  const GSpacing element = static_cast<GSpacing>(buffer.elemSize1());
  const CPLErr err =
      dataset->RasterIO(GF_Read, window.x, window.y, window.width, window.height, buffer.data, buffer.cols,
                        buffer.rows, type, static_cast<int>(bands.size()), bands.data(),
                        element * buffer.channels(), static_cast<GSpacing>(buffer.step[0]), element, &extra);
  return err == CE_None;
}

// The source bands as 8-bit channels (1, 3 or 4) of the requested size.
bool ReadNative(GDALDataset* dataset, const SourceLayout& layout, const cv::Rect& window, cv::Size size,
                GDALRIOResampleAlg resampling, cv::Mat& native) {
  const int channels = static_cast<int>(layout.bands.size());
  if (layout.palette) {
    // Indices cannot be interpolated: the nearest index, then its colour.
    cv::Mat indices(size, CV_16UC1);
    if (!ReadBands(dataset, window, layout.bands, indices, GDT_UInt16, GRIORA_NearestNeighbour)) return false;
    const GDALColorTable* table = dataset->GetRasterBand(1)->GetColorTable();
    const int entries = table->GetColorEntryCount();
    native.create(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y) {
      const auto* in = indices.ptr<std::uint16_t>(y);
      auto* out = native.ptr<cv::Vec3b>(y);
      for (int x = 0; x < size.width; ++x) {
        // An index past the end of the table gives black instead of a lookup outside it.
        const GDALColorEntry* e = in[x] < entries ? table->GetColorEntry(in[x]) : nullptr;
        // The table entry holds red, green, blue in c1 to c3, so they are taken in reverse for
        // OpenCV's order.
        out[x] = e ? cv::Vec3b(cv::saturate_cast<uchar>(e->c3), cv::saturate_cast<uchar>(e->c2),
                               cv::saturate_cast<uchar>(e->c1))
                   : cv::Vec3b(0, 0, 0);
      }
    }
    return true;
  }
  // The first listed band decides the sample type for all of them.
  const GDALDataType type = dataset->GetRasterBand(layout.bands[0])->GetRasterDataType();
  if (type == GDT_UInt16) {
    // Full 16-bit range onto 8 bits (65535 / 257 = 255) rather than clipping at 255.
    cv::Mat wide(size, CV_16UC(channels));
    if (!ReadBands(dataset, window, layout.bands, wide, GDT_UInt16, resampling)) return false;
    // A sample of 25700 becomes 100, for example.
    wide.convertTo(native, CV_8UC(channels), 1.0 / 257.0);
    return true;
  }
  // A matrix that already fits keeps its memory, which the direct path relies on to fill the
  // caller's pixels.
  if (native.empty() || native.size() != size || native.type() != CV_8UC(channels))
    native.create(size, CV_8UC(channels));
  // Sample types other than 16-bit unsigned are converted by GDAL, which clamps them to 0..255
  // without scaling.
  return ReadBands(dataset, window, layout.bands, native, GDT_Byte, resampling);
}

// Expects two different counts out of 1, 3 and 4. Equal counts have no code here, and
// GDALExtractROI handles them before calling.
int ConversionCode(int from, int to) {
  if (from == 1) return to == 3 ? cv::COLOR_GRAY2BGR : cv::COLOR_GRAY2BGRA;
  if (from == 3) return to == 1 ? cv::COLOR_BGR2GRAY : cv::COLOR_BGR2BGRA;
  return to == 1 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGRA2BGR;
}

}  // namespace

void geometry::EnsureGdalDrivers() {
  static std::once_flag once;
  std::call_once(once, [] { GDALAllRegister(); });
}

// A failed open gives a null handle and so an empty pointer, whose deleter has nothing to close.
geometry::GdalDatasetPtr geometry::OpenGdalReadOnlyShared(const std::string& path) {
  geometry::EnsureGdalDrivers();
  GDALDatasetH handle =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_SHARED, nullptr, nullptr, nullptr);
  return geometry::GdalDatasetPtr(GDALDataset::FromHandle(handle));
}

bool geometry::GDALExtractROI(GDALDataset* dataset, cv::Mat& image, const std::optional<cv::Rect>& region,
                              GDALRIOResampleAlg resampling) {
  if (!dataset || dataset->GetRasterCount() < 1) return false;
  const cv::Rect full(0, 0, dataset->GetRasterXSize(), dataset->GetRasterYSize());
  const cv::Rect window = region.value_or(full);
  // The window must lie wholly inside: in a raster 64 wide, x = 60 with width 8 is cut to width 4
  // by the intersection, differs from the request and is refused.
  if (window.width <= 0 || window.height <= 0 || (window & full) != window) return false;

  const SourceLayout layout = DescribeSource(dataset);
  // A palette source has one band but yields three channels.
  const int sourceChannels = layout.palette ? 3 : static_cast<int>(layout.bands.size());
  // Only an empty image is allocated; from here on its size and channels are the request.
  if (image.empty()) image.create(window.size(), CV_8UC(sourceChannels));
  const int targetChannels = image.channels();
  if (image.depth() != CV_8U || (targetChannels != 1 && targetChannels != 3 && targetChannels != 4))
    return false;

  if (sourceChannels == targetChannels && !layout.palette) {
    // Straight into the caller's pixels (a view into a larger image is fine: rows use its step).
    return ReadNative(dataset, layout, window, image.size(), resampling, image);
  }
  cv::Mat native;
  if (!ReadNative(dataset, layout, window, image.size(), resampling, native)) return false;
  // The image already has the output size and type, so both the copy and the conversion write into
  // its existing pixels and a view stays attached to its parent.
  if (native.channels() == targetChannels)
    native.copyTo(image);
  else
    cv::cvtColor(native, image, ConversionCode(native.channels(), targetChannels));
  return true;
}

}  // namespace pixolt
