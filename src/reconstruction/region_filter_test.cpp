#include "reconstruction/region_filter.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace reconstruction {

namespace {

// A depth grid of rows x cols with depth in the given rectangle of cells.
cv::Mat Depth(int rows, int cols, const cv::Rect& filled) {
  cv::Mat depth = cv::Mat::zeros(rows, cols, CV_32FC1);
  depth(filled).setTo(50.0f);
  return depth;
}

}  // namespace

// The same ground (a 200 x 200 pixel patch, a 60 x 60 one) at several steps: the large patch
// keeps its inside and loses a rim of about kRegionRimPixels, the small one goes at every step.
TEST(RegionFilter, SizesFollowThePixelsNotTheCells) {
  for (int step : {5, 10, 15, 30}) {
    const int big = 200 / step, small = std::max(1, 60 / step);
    cv::Mat depth = Depth(600 / step, 800 / step, {2, 2, big, big});
    depth(cv::Rect(big + 8, 2, small, small)).setTo(50.0f);
    const cv::Mat kept = LargeRegions(depth, step);
    const int rim = std::max(1, (kRegionRimPixels + step / 2) / step);
    EXPECT_EQ(cv::countNonZero(kept), (big - 2 * rim) * (big - 2 * rim)) << step;
    EXPECT_EQ(kept.at<unsigned char>(2 + rim, 2 + rim), 255) << step;
    EXPECT_EQ(kept.at<unsigned char>(2 + rim - 1, 2 + rim), 0) << step;
  }
}

// An earlier pair's coverage is no edge of the new depth: the filter runs on the whole grid, so
// new cells reach right up to the covered part instead of stopping a rim short of it.
TEST(RegionFilter, NoRimAlongCoverageOfEarlierPairs) {
  const int step = 5;
  const cv::Mat depth = Depth(120, 160, {0, 0, 160, 120});
  cv::Mat covered = cv::Mat::zeros(depth.size(), CV_8UC1);
  covered(cv::Rect(0, 0, 80, 120)).setTo(255);
  cv::Mat kept = LargeRegions(depth, step);
  kept.setTo(0, covered);
  EXPECT_EQ(kept.at<unsigned char>(60, 80), 255);  // first uncovered column
  EXPECT_EQ(kept.at<unsigned char>(60, 80 + 70), 255);
}

TEST(RegionFilter, FewestModelPoints) {
  EXPECT_EQ(MinModelPoints(5), 512);
  EXPECT_EQ(MinModelPoints(15), 57);
  EXPECT_EQ(MinModelPoints(30), 15);
  EXPECT_EQ(MinModelPoints(0), 12800);
}

}  // namespace reconstruction

}  // namespace pixolt
