/*
 * Writes project copies into a temporary folder, reopens them through GDAL and compares layout and
 * pixels with the source. The overview factors and the nearest reduction are first tested alone,
 * on numbers that can be followed by hand; the reduction then serves as the reference for the
 * overview stored in a written file. Inspect gathers a file's layout for exact comparison, while
 * pixels are compared within a tolerance because JPEG is lossy.
 */
#include "project/geotiff_copy.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "geometry/gdal_roi.h"
#include "project/import_test_util.h"

namespace pixolt {

namespace {

using pixolt::test::TempDir;

// The last halving gives no level of its own, so three halvings yield only 2 and 4. A shorter side
// of 513 is the smallest that is halved at all, and it still gets no overview.
TEST(GeoTiffCopy, OverviewLevelsFollowTheShorterSide) {
  const struct {
    int width, height;
    std::vector<int> factors;
  } cases[] = {
      {1365, 1024, {}},      // one halving: no level
      {2730, 2048, {2}},     // two halvings
      {6000, 4000, {2, 4}},  // 2000, 1000, 500
      {4000, 6000, {2, 4}},  // portrait: the shorter side counts
      {640, 480, {}},        // no halving
      {2000, 513, {}},       // 256 after one halving
      {2832, 2128, {2, 4}},  // 1064, 532, 266
  };
  for (const auto& c : cases)
    EXPECT_EQ(project::OverviewFactors(c.width, c.height), c.factors) << c.width << "x" << c.height;
}

TEST(GeoTiffCopy, NearestReductionTakesThePixelUnderEachCentre) {
  cv::Mat image(4, 6, CV_8UC1);
  // Each value spells its own position, tens for the row and units for the column, so 15 means row
  // 1, column 5. Taking the top-left pixel of each 2 x 2 block would give 0, 4 and 22 instead.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) image.at<uchar>(y, x) = static_cast<uchar>(10 * y + x);
  const cv::Mat half = project::NearestReduction(image, 3, 2);
  // Centres of the target pixels fall on source pixels 1, 3, 5 across and 1, 3 down.
  EXPECT_EQ(half.at<uchar>(0, 0), 11);
  EXPECT_EQ(half.at<uchar>(0, 2), 15);
  EXPECT_EQ(half.at<uchar>(1, 1), 33);
}

struct CopyInfo {
  int width = 0, height = 0, bands = 0;
  std::vector<GDALColorInterp> colours;
  int blockX = 0, blockY = 0;
  std::string compression;
  std::vector<std::pair<int, int>> overviews;
};

CopyInfo Inspect(const std::string& path) {
  CopyInfo info;
  geometry::GdalDatasetPtr ds = geometry::OpenGdalReadOnlyShared(path);
  // A file that does not open leaves zeros and empty lists, so the caller's comparisons fail
  // without a null dataset being used.
  if (!ds) return info;
  info.width = ds->GetRasterXSize();
  info.height = ds->GetRasterYSize();
  info.bands = ds->GetRasterCount();
  for (int b = 1; b <= info.bands; ++b)
    info.colours.push_back(ds->GetRasterBand(b)->GetColorInterpretation());
  ds->GetRasterBand(1)->GetBlockSize(&info.blockX, &info.blockY);
  if (const char* c = ds->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE")) info.compression = c;
  GDALRasterBand* band = ds->GetRasterBand(1);
  for (int i = 0; i < band->GetOverviewCount(); ++i)
    info.overviews.emplace_back(band->GetOverview(i)->GetXSize(), band->GetOverview(i)->GetYSize());
  return info;
}

TEST(GeoTiffCopy, ColourCopyIsTiledJpegWithNearestOverviews) {
  TempDir dir;
  // The shorter side 2050 halves to 1025 and then to 512, two halvings, so exactly one overview is
  // expected, of factor 2: 1050 x 1025.
  const cv::Mat image = pixolt::test::DrawPhotograph(2100, 2050);
  const std::string path = (dir / "img.tif").string();
  ASSERT_TRUE(project::WriteImageCopy(path, image));
  const CopyInfo info = Inspect(path);
  EXPECT_EQ(info.width, 2100);
  EXPECT_EQ(info.height, 2050);
  EXPECT_EQ(info.colours, (std::vector<GDALColorInterp>{GCI_RedBand, GCI_GreenBand, GCI_BlueBand}));
  EXPECT_EQ(info.blockX, 128);
  EXPECT_EQ(info.blockY, 128);
  EXPECT_EQ(info.compression, "JPEG");
  EXPECT_EQ(info.overviews, (std::vector<std::pair<int, int>>{{1050, 1025}}));

  // Full level and overview hold the picture in the right colours (within JPEG's loss).
  geometry::GdalDatasetPtr ds = geometry::OpenGdalReadOnlyShared(path);
  cv::Mat back;
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), back));
  EXPECT_LT(pixolt::test::MeanAbsDiff(back, image), 2.0);
  // OpenCV takes rows first, so this is the half-size level, 1050 wide and 1025 high.
  cv::Mat overview(1025, 1050, CV_8UC3);
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), overview, std::nullopt, GRIORA_NearestNeighbour));
  EXPECT_LT(pixolt::test::MeanAbsDiff(overview, project::NearestReduction(image, 1050, 1025)), 2.5);
}

TEST(GeoTiffCopy, GrayAndAlphaImagesKeepTheirBands) {
  TempDir dir;
  cv::Mat gray(300, 400, CV_8UC1, cv::Scalar(77));
  ASSERT_TRUE(project::WriteImageCopy((dir / "g.tif").string(), gray));
  EXPECT_EQ(Inspect((dir / "g.tif").string()).colours, (std::vector<GDALColorInterp>{GCI_GrayIndex}));

  // Blue 10 and red 200 lie far apart, so swapping them in only one direction, writing or reading,
  // would miss the tolerance of 3.
  cv::Mat bgra(300, 400, CV_8UC4, cv::Scalar(10, 100, 200, 255));
  ASSERT_TRUE(project::WriteImageCopy((dir / "a.tif").string(), bgra));
  EXPECT_EQ(Inspect((dir / "a.tif").string()).colours,
            (std::vector<GDALColorInterp>{GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand}));
  geometry::GdalDatasetPtr ds = geometry::OpenGdalReadOnlyShared((dir / "a.tif").string());
  cv::Mat back;
  ASSERT_TRUE(geometry::GDALExtractROI(ds.get(), back));
  ASSERT_EQ(back.channels(), 4);
  const cv::Scalar mean = cv::mean(back);
  EXPECT_NEAR(mean[0], 10, 3);
  EXPECT_NEAR(mean[2], 200, 3);
  EXPECT_NEAR(mean[3], 255, 3);
}

// Two separate causes of failure: a good image whose folder does not exist, and an empty image
// whose folder does.
TEST(GeoTiffCopy, FailedWriteLeavesNoFile) {
  TempDir dir;
  const auto path = dir / "missing-folder" / "x.tif";
  EXPECT_FALSE(project::WriteImageCopy(path.string(), pixolt::test::DrawPhotograph(64, 48)));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(project::WriteImageCopy((dir / "e.tif").string(), cv::Mat()));
  EXPECT_FALSE(std::filesystem::exists(dir / "e.tif"));
}

}  // namespace

}  // namespace pixolt
