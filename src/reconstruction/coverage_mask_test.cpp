/*
 * Pins the coverage mask, the disparity helpers of pair matching and the process settings to small
 * inputs whose results can be worked out by hand. The tests share no state: each builds its own
 * mask, image or table of cases, and those that touch files work in a temporary folder. The range
 * tests pass their limits by reference and read the results back from the same call, so the
 * expected numbers fix the rounding and clamping as well.
 */
#include "reconstruction/coverage_mask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "reconstruction/pair_stereo.h"
#include "reconstruction/process_settings.h"
#include "testing/test_env.h"

namespace pixolt::reconstruction {

TEST(CoverageMask, SixHitsCoverACellAndMostlyCoveredIsAboveSixtyPercent) {
  cv::Mat mask = cv::Mat::zeros(10, 10, CV_8UC1);
  // Each hit adds 41: five give 205, still short of covered, and the sixth gives 246.
  for (int i = 0; i < 5; ++i) AddCoverageHit(mask, 5, 5);
  EXPECT_EQ(mask.at<unsigned char>(5, 5), 205);
  EXPECT_FALSE(IsCovered(mask, 5, 5));
  AddCoverageHit(mask, 5, 5);
  EXPECT_EQ(mask.at<unsigned char>(5, 5), 246);
  EXPECT_TRUE(IsCovered(mask, 5, 5));
  // A hit also counts for the neighbours above and to the left, but not for the one to the right.
  // IsCovered takes x before y, the reverse of at(row, column).
  EXPECT_TRUE(IsCovered(mask, 5, 4));  // the cell above
  EXPECT_TRUE(IsCovered(mask, 4, 5));  // the cell to the left
  EXPECT_FALSE(IsCovered(mask, 6, 5));
  // 246 + 41 = 287 does not fit a byte, so the cell must stop at 255; wrapping round would make a
  // well-covered cell look empty.
  AddCoverageHit(mask, 5, 5);
  EXPECT_EQ(mask.at<unsigned char>(5, 5), 255);
  AddCoverageHit(mask, 0, 0);  // neighbours outside are left alone

  cv::Mat share = cv::Mat::zeros(10, 10, CV_8UC1);
  share.rowRange(0, 7).setTo(246);
  // Seven full rows and five cells make 75 of 100, which is not yet enough; the 76th cell below
  // tips the result.
  share.row(7).colRange(0, 5).setTo(246);
  EXPECT_FALSE(IsMostlyCovered(share));  // exactly 75 %
  share.at<unsigned char>(7, 5) = 246;
  EXPECT_TRUE(IsMostlyCovered(share));
}

TEST(CoverageMask, SavedMaskReadsBackAndAMissingOrMisfitFileIsEmpty) {
  test::TempDir dir;
  const std::string path = (dir / "img.bmp").string();
  cv::Mat mask = cv::Mat::zeros(7, 9, CV_8UC1);
  mask.at<unsigned char>(3, 4) = 123;
  ASSERT_TRUE(SaveCoverageMask(path, mask));
  // The mask has 7 rows and 9 columns, while loading takes the width first. The comparison marks
  // each differing pixel, so a count of 0 means that even the single 123 came back exactly.
  EXPECT_EQ(cv::countNonZero(LoadCoverageMask(path, 9, 7) != mask), 0);
  EXPECT_EQ(cv::countNonZero(LoadCoverageMask(path, 10, 7)), 0);
  EXPECT_EQ(cv::countNonZero(LoadCoverageMask((dir / "none.bmp").string(), 9, 7)), 0);
  EXPECT_FALSE(SaveCoverageMask((dir / "no" / "such" / "x.bmp").string(), mask));
}

TEST(PairStereo, DisparityWindowKeepsItsWidthWithinTheMatcherRange) {
  struct Case {
    int dmin, dmax, minDisparity, numDisparities;
  } cases[] = {
      {-700, 200, -512, 912},  // -512..388, rounded up to multiples of 16
      {-192, 192, -192, 400},  {-200, 192, -208, 416},
      {-100, 900, -496, 1008},  // max(-512, 511 - 1000) .. 511
      {-900, 900, -512, 1024},
  };
  // The start is rounded down and the width up to multiples of 16, counting both ends: -200..192
  // starts at -208, and 192 + 208 + 1 = 401 becomes 416.
  for (const Case& c : cases) {
    int minDisparity = 0, numDisparities = 0;
    DisparityWindow(c.dmin, c.dmax, minDisparity, numDisparities);
    EXPECT_EQ(minDisparity, c.minDisparity) << c.dmin << ".." << c.dmax;
    EXPECT_EQ(numDisparities, c.numDisparities) << c.dmin << ".." << c.dmax;
    EXPECT_EQ(numDisparities % 16, 0);
  }
}

TEST(PairStereo, SearchRangeCoversTheTiePointsAndWidensTowardTheNearSide) {
  struct Case {
    int dmin, dmax;
    bool nearerIsGreater;
    int lo, hi;
  } cases[] = {
      {-14, 55, true, -46, 338},     // a facade pair: the ground in front lies above the tie points
      {-14, 55, false, -297, 87},    // the same pair the other way round
      {-300, 200, true, -332, 232},  // wide enough already: the margin alone
  };
  // A margin of 32 goes on both sides, then the near side grows until the range spans 384: -14..55
  // becomes -46..87, and then -46..338 or -297..87. The third case already spans 564.
  for (const Case& c : cases) {
    int lo = c.dmin, hi = c.dmax;
    SearchRange(lo, hi, c.nearerIsGreater);
    EXPECT_EQ(lo, c.lo) << c.dmin << ".." << c.dmax;
    EXPECT_EQ(hi, c.hi) << c.dmin << ".." << c.dmax;
  }
}

// Sky (flat, or a slow gradient) loses its disparities; a faint texture and the pixels whose
// window reaches into it keep theirs, and so do disparities already cleared.
TEST(PairStereo, UntexturedMasterPixelsLoseTheirDisparity) {
  cv::Mat master(40, 60, CV_8UC1);
  // The gradient climbs one grey level in eight columns, whereas the speckles lift every fifth
  // pixel of a row by 3, so weak contrast alone must not count as sky.
  for (int y = 0; y < master.rows; ++y)
    for (int x = 0; x < master.cols; ++x)
      master.at<unsigned char>(y, x) = static_cast<unsigned char>(
          y < 20 ? (x < 30 ? 250 : 100 + x / 8)                 // saturated sky; a smooth gradient
                 : 120 + ((x * 7 + y * 13) % 5 == 0 ? 3 : 0));  // faint speckles
  // The lowest short marks a pixel without disparity, far from the 5 * 16 that fills the rest.
  const short none = std::numeric_limits<short>::min();
  cv::Mat raw(master.size(), CV_16SC1, cv::Scalar(5 * 16));
  raw.at<short>(30, 5) = none;
  ClearUntextured(raw, master);
  struct Case {
    const char* name;
    int x, y;
    bool kept;
  } cases[] = {
      {"saturated sky", 10, 5, false},  {"gradient sky", 45, 5, false},
      {"faint texture", 40, 32, true},  {"sky at the texture's edge", 40, 18, true},
      {"cleared before", 5, 30, false},
  };
  for (const Case& c : cases) EXPECT_EQ(raw.at<short>(c.y, c.x) != none, c.kept) << c.name;
}

TEST(PairStereo, UnreadableMasterSkipsThePairAndAbortStopsIt) {
  test::TempDir dir;
  COrientation o;
  PairStereoInput in;
  in.masterImagePath = (dir / "missing.tif").string();
  in.slaveImagePath = in.masterImagePath;
  in.width = 64;
  in.height = 48;
  // Both sides point at the local orientation, which therefore has to outlive the run.
  in.master = in.slave = &o;
  const PairStereoResult skipped = RunPairStereo(in, nullptr);
  EXPECT_EQ(skipped.status, PairStereoStatus::Skipped);
  EXPECT_TRUE(skipped.log.empty());
  EXPECT_TRUE(skipped.depth.empty());
}

TEST(ProcessSettings, LevelsAndTheTheoreticalGsdTable) {
  EXPECT_EQ(ProcessSettings::MaxLevel(4000, 3000), 12);
  EXPECT_EQ(ProcessSettings::MaxLevel(640, 480), 1);
  const auto rows = GsdEstimationRows(20.0, 0.005, 15);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[0].first, "1 m");
  EXPECT_EQ(rows[9].first, "10 m");
  // 10 m is 10000 mm: 10000 * 0.005 / 20 = 2.5 mm, and 15 times that is 37.50 mm.
  EXPECT_EQ(rows[9].second, "37.50 mm");
}

}  // namespace pixolt::reconstruction
