/*
 * Writes small GeoTIFFs with known flat colours to a temporary folder, reads them back through
 * GDALExtractROI and checks single pixels. WriteHalves makes the two-colour raster that most
 * checks share, varying the sample type and the colour tagging. Where the read resamples across
 * the boundary between the halves, the probed pixels lie well away from it, because bilinear
 * resampling may blend the colours there. The last test covers requests that must be refused.
 */
#include "geometry/gdal_roi.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/test_env.h"

namespace pixolt {

namespace {

struct Rgb {
  int r, g, b;
};
// Red and blue differ clearly in both colours, so a swapped channel order cannot pass.
constexpr Rgb kLeft{200, 100, 50};
constexpr Rgb kRight{10, 20, 250};

// A 64 x 32 GeoTIFF, left half one colour, right half another, written band by band.
std::string WriteHalves(const pixolt::test::TempDir& dir, const char* name, GDALDataType type, int scale,
                        const char* photometric) {
  // The driver lookup below needs the drivers registered, and no dataset has been opened yet that
  // would have done it.
  geometry::EnsureGdalDrivers();
  std::string path = (dir / name).string();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
  // "RGB" gives the bands their colour interpretation, while "MINISBLACK" leaves the reader to go
  // by band position.
  char** options = CSLSetNameValue(nullptr, "PHOTOMETRIC", photometric);
  GDALDataset* ds = driver->Create(path.c_str(), 64, 32, 3, type, options);
  CSLDestroy(options);
  EXPECT_TRUE(ds);
  for (int b = 1; b <= 3; ++b) {
    std::vector<std::uint16_t> values(64 * 32);
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const Rgb& c = x < 32 ? kLeft : kRight;
        // With scale 257 the largest value is 250 * 257 = 64250, which still fits 16 bits.
        values[y * 64 + x] = static_cast<std::uint16_t>((b == 1 ? c.r : b == 2 ? c.g : c.b) * scale);
      }
    // The buffer is 16-bit whatever the file's type; GDAL converts to bytes for an 8-bit file,
    // where scale 1 keeps the values in range.
    EXPECT_EQ(ds->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, 64, 32, values.data(), 64, 32, GDT_UInt16, 0, 0,
                                             nullptr),
              CE_None);
  }
  // Closing writes the pending data out, so the file is complete when a test opens it again.
  GDALClose(ds);
  return path;
}

void ExpectBgr(const cv::Mat& image, int x, int y, const Rgb& c) {
  const cv::Vec3b& v = image.at<cv::Vec3b>(y, x);
  EXPECT_EQ(v[0], c.b) << x << "," << y;
  EXPECT_EQ(v[1], c.g) << x << "," << y;
  EXPECT_EQ(v[2], c.r) << x << "," << y;
}

TEST(GdalRoi, ReadsWholeRasterResampledAndWindowsInBlueGreenRedOrder) {
  pixolt::test::TempDir dir;
  geometry::GdalDatasetPtr ds =
      geometry::OpenGdalReadOnlyShared(WriteHalves(dir, "rgb.tif", GDT_Byte, 1, "RGB"));
  ASSERT_TRUE(ds);

  // Filled with 1, a value in neither colour, so pixels left unwritten fail. The raster shrinks by
  // 4, which puts the boundary at column 8; columns 2 and 13 lie clear of it.
  cv::Mat small(8, 16, CV_8UC3, cv::Scalar::all(1));
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), small));
  EXPECT_EQ(small.size(), cv::Size(16, 8));
  ExpectBgr(small, 2, 4, kLeft);
  ExpectBgr(small, 13, 4, kRight);

  // The window starts exactly on the boundary, so its first column would show an offset of one
  // pixel to the left.
  cv::Mat window(32, 32, CV_8UC3, cv::Scalar::all(1));
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), window, cv::Rect(32, 0, 32, 32)));
  ExpectBgr(window, 0, 0, kRight);
  ExpectBgr(window, 31, 31, kRight);

  // A window across the boundary, upsampled: left half of the result left colour.
  cv::Mat up(8, 16, CV_8UC3);
  // Source columns 28 to 35 are doubled to 16, so the boundary at 32 lands on output column (32 -
  // 28) * 2 = 8, between the probes at 1 and 14.
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), up, cv::Rect(28, 10, 8, 4)));
  ExpectBgr(up, 1, 3, kLeft);
  ExpectBgr(up, 14, 3, kRight);

  // An empty image takes the window's size and the source's channels.
  cv::Mat fresh;
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), fresh, cv::Rect(0, 0, 10, 6)));
  EXPECT_EQ(fresh.size(), cv::Size(10, 6));
  EXPECT_EQ(fresh.type(), CV_8UC3);
  // Column 9, row 5 is the last pixel of the 10 x 6 result.
  ExpectBgr(fresh, 9, 5, kLeft);

  // Gray and four-channel targets.
  cv::Mat gray(32, 64, CV_8UC1);
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), gray));
  // For the right colour the weights give 2.99 + 11.74 + 28.5 = 43.23; the tolerance of 1 allows
  // for rounding.
  EXPECT_NEAR(gray.at<uchar>(5, 60), 0.299 * kRight.r + 0.587 * kRight.g + 0.114 * kRight.b, 1.0);
  cv::Mat bgra(32, 64, CV_8UC4);
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), bgra));
  // The source has no alpha band, so the conversion fills in full opacity.
  EXPECT_EQ(bgra.at<cv::Vec4b>(0, 0), cv::Vec4b(kLeft.b, kLeft.g, kLeft.r, 255));

  // Into a view of a larger image: only the view changes.
  cv::Mat canvas(40, 80, CV_8UC3, cv::Scalar::all(7));
  // The view shares the canvas memory and covers columns 5 to 68 and rows 5 to 36. The canvas
  // corners checked below lie outside it and must keep their 7.
  cv::Mat view = canvas(cv::Rect(5, 5, 64, 32));
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), view));
  // Column 40 of the view is in the right half, which also shows that rows advance by the canvas
  // step.
  ExpectBgr(canvas, 5 + 40, 5 + 3, kRight);
  EXPECT_EQ(canvas.at<cv::Vec3b>(0, 0), cv::Vec3b(7, 7, 7));
  EXPECT_EQ(canvas.at<cv::Vec3b>(39, 79), cv::Vec3b(7, 7, 7));
}

TEST(GdalRoi, SourcesWithoutColourBandsAndWideSamples) {
  pixolt::test::TempDir dir;
  // Bands without colour interpretation count as red, green, blue.
  geometry::GdalDatasetPtr plain =
      geometry::OpenGdalReadOnlyShared(WriteHalves(dir, "plain.tif", GDT_Byte, 1, "MINISBLACK"));
  ASSERT_TRUE(plain);
  cv::Mat image(32, 64, CV_8UC3);
  ASSERT_TRUE(geometry::GDALExtractROI(plain.get(), image));
  ExpectBgr(image, 3, 3, kLeft);
  // 16-bit samples are scaled, not clipped.
  geometry::GdalDatasetPtr wide =
      geometry::OpenGdalReadOnlyShared(WriteHalves(dir, "wide.tif", GDT_UInt16, 257, "RGB"));
  ASSERT_TRUE(wide);
  // A stored red of 10 * 257 = 2570 comes back as 10, where clipping would give 255.
  ASSERT_TRUE(geometry::GDALExtractROI(wide.get(), image));
  ExpectBgr(image, 50, 20, kRight);

  // One gray band fills every channel of a colour target.
  const std::string grayPath = (dir / "gray.tif").string();
  {
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(grayPath.c_str(), 20, 10, 1,
                                                                               GDT_Byte, nullptr);
    ASSERT_TRUE(ds);
    std::vector<std::uint8_t> values(200, 77);
    ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 20, 10, values.data(), 20, 10, GDT_Byte, 0, 0,
                                             nullptr),
              CE_None);
    // The file has to be closed before it is opened again for reading below.
    GDALClose(ds);
  }
  geometry::GdalDatasetPtr gray = geometry::OpenGdalReadOnlyShared(grayPath);
  // Half the raster's size in both directions; the source is uniformly 77, so resampling cannot
  // change the value.
  cv::Mat colour(5, 10, CV_8UC3);
  ASSERT_TRUE(geometry::GDALExtractROI(gray.get(), colour));
  EXPECT_EQ(colour.at<cv::Vec3b>(2, 2), cv::Vec3b(77, 77, 77));
}

TEST(GdalRoi, RejectsBadRequests) {
  pixolt::test::TempDir dir;
  geometry::GdalDatasetPtr ds =
      geometry::OpenGdalReadOnlyShared(WriteHalves(dir, "rgb.tif", GDT_Byte, 1, "RGB"));
  ASSERT_TRUE(ds);
  cv::Mat image(8, 8, CV_8UC3);
  EXPECT_FALSE(geometry::GDALExtractROI(nullptr, image));
  // Columns 60 to 67 run past the raster's width of 64; the next two requests try a negative start
  // and a zero width.
  EXPECT_FALSE(geometry::GDALExtractROI(ds.get(), image, cv::Rect(60, 0, 8, 8)));
  EXPECT_FALSE(geometry::GDALExtractROI(ds.get(), image, cv::Rect(-1, 0, 8, 8)));
  EXPECT_FALSE(geometry::GDALExtractROI(ds.get(), image, cv::Rect(0, 0, 0, 8)));
  // Size and channel count would do, so the refusal comes from the depth alone.
  cv::Mat floats(8, 8, CV_32FC3);
  EXPECT_FALSE(geometry::GDALExtractROI(ds.get(), floats));
  EXPECT_FALSE(geometry::OpenGdalReadOnlyShared((dir / "absent.tif").string()));
}

}  // namespace

}  // namespace pixolt
