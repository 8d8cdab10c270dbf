#include "orientation/bundle_stage.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_files.h"

#include "orientation/bundle_test_block.h"
#include "orientation/orientation_command.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "project/app_rules.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"

namespace pixolt {

namespace orientation {
namespace {

namespace fs = std::filesystem;

// A result file of `cameras` cameras of which `oriented` have a focal length, and `points` points.
std::string ResultText(int cameras, int oriented, int points) {
  std::vector<geometry::BundleCamera> cams(static_cast<std::size_t>(cameras));
  for (int k = 0; k < cameras; ++k) {
    cams[std::size_t(k)].R = geometry::Matrix3::Identity();
    cams[std::size_t(k)].focal = k < oriented ? 800.0 : 0.0;
  }
  std::vector<geometry::BundlePoint> pts(static_cast<std::size_t>(points));
  for (geometry::BundlePoint& p : pts) p.views = {{0, 0, 1.0, 2.0}};
  return test::ComposeResultText(cams, pts);
}

TEST(BundleStageTest, OutlierThresholdIsThreeEighthsPercentOfTheLongerSide) {
  const struct {
    int width, height;
    double expected;
  } cases[] = {{4000, 3000, 15.0}, {3000, 4000, 15.0}, {2832, 2128, 10.62}, {640, 480, 2.4}};
  for (const auto& c : cases) {
    CBCCCameraPassport passport;
    passport.m_nWidth = c.width;
    passport.m_nHeight = c.height;
    EXPECT_NEAR(MaxReprojectionErrorFor(passport), c.expected, 1e-12) << c.width << "x" << c.height;
  }
}

TEST(BundleStageTest, ResultIsAcceptedWithPointsAndHalfTheCamerasOriented) {
  pixolt::test::TempDir dir;
  const std::string path = (dir / "p.bro").string();
  const struct {
    int cameras, oriented, points;
    BundleVerdict expected;
  } cases[] = {
      {10, 5, 3, BundleVerdict::Accepted},                                        // 5 >= 10 / 2
      {10, 4, 3, BundleVerdict::Rejected},  {11, 5, 3, BundleVerdict::Accepted},  // integer half of 11 is 5
      {10, 10, 0, BundleVerdict::Rejected},                                       // no points
      {2, 1, 1, BundleVerdict::Accepted},
  };
  for (const auto& c : cases) {
    pixolt::test::WriteFile(path, ResultText(c.cameras, c.oriented, c.points));
    EXPECT_EQ(JudgeBundleResult(path), c.expected) << c.cameras << " " << c.oriented << " " << c.points;
  }
  pixolt::test::WriteFile(path, "# Bundle file v0.3\n10 5\n800 0 0\n");  // cut short
  EXPECT_EQ(JudgeBundleResult(path), BundleVerdict::Failed);
  EXPECT_EQ(JudgeBundleResult((dir / "missing.bro").string()), BundleVerdict::Failed);
}

// Runs the stage's bundle with a stand-in for the engine that leaves the given results one by
// one and records the initial pairs it was given.
class AttemptsTest : public ::testing::Test {
 protected:
  bool Run(const std::vector<std::string>& results, int failAtRun = -1) {
    return RunJudgedBundle(params, resultPath, [&, results](const CDoBundleParams& p) {
      const int run = static_cast<int>(pairs.size());
      pairs.emplace_back(p.m_nInitImage1, p.m_nInitImage2);
      if (run == failAtRun) return 1;
      if (run < static_cast<int>(results.size()))
        pixolt::test::WriteFile(dir / p.m_strResultName, results[std::size_t(run)]);
      return 0;
    });
  }

  pixolt::test::TempDir dir;
  const std::string resultPath = (dir / "p.bro").string();
  CDoBundleParams params;
  std::vector<std::pair<int, int>> pairs;
  const std::string rejected = ResultText(10, 2, 5);
  const std::string accepted = ResultText(10, 9, 5);
};

TEST_F(AttemptsTest, FirstRunAcceptedUsesTheEnginesOwnPair) {
  EXPECT_TRUE(Run({accepted}));
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{-1, -1}}));
}

// The engine tries the other initial pairs itself (RunFromRankedPairs): the stage runs it once.
TEST_F(AttemptsTest, ARejectedResultOrAnEngineFailureIsNotRunAgain) {
  EXPECT_FALSE(Run({rejected, accepted}));
  EXPECT_EQ(pairs.size(), 1u);

  pairs.clear();
  EXPECT_FALSE(Run({accepted}, 0));  // the engine fails
  EXPECT_EQ(pairs.size(), 1u);

  // A run that leaves no result file is not judged by the file of an earlier run.
  pairs.clear();
  pixolt::test::WriteFile(resultPath, accepted);
  EXPECT_FALSE(Run({}));
  EXPECT_EQ(pairs.size(), 1u);
}

// A re-bundle that fails, is rejected or was killed (its pending file left behind) keeps the
// earlier good result; an accepted one replaces it.
TEST_F(AttemptsTest, TheEarlierResultStaysUntilANewOneIsAccepted) {
  const std::string earlier = ResultText(10, 8, 7);
  const std::string pending = PendingResultPath(resultPath);
  EXPECT_EQ(pending, (dir / ".p.bro.new").string());
  const struct {
    std::vector<std::string> results;
    int failAtRun;
  } failures[] = {{{rejected}, -1}, {{accepted}, 0}, {{}, -1}};
  for (const auto& f : failures) {
    pixolt::test::WriteFile(resultPath, earlier);
    pixolt::test::WriteFile(pending, accepted);  // left by a killed run
    pairs.clear();
    EXPECT_FALSE(Run(f.results, f.failAtRun));
    EXPECT_EQ(pixolt::test::ReadFile(resultPath), earlier);
    EXPECT_FALSE(std::filesystem::exists(pending));
  }
  pairs.clear();
  EXPECT_TRUE(Run({accepted}));
  EXPECT_EQ(pixolt::test::ReadFile(resultPath), accepted);
  EXPECT_FALSE(std::filesystem::exists(pending));
}

TEST(OrientationReportTest, LinesInOrderWithTheWallTimeAsHoursMinutesSeconds) {
  OrientationTimes times;
  times.images = 12;
  times.findFeatures = "00:00:03.817";
  times.matchFeatures = "00:00:01.000";
  times.bundle = "00:01:07.135";
  times.tiePoints = 17669;
  times.bundledImages = 11;
  times.wallSeconds = 3723.9;
  EXPECT_EQ(OrientationReportLines(times),
            (std::vector<std::string>{
                "12 images processed", "Find feature: 00:00:03.817", "Match feature: 00:00:01.000",
                "Tie Points: 17669", "Bundle: 00:01:07.135", "Bundled images: 11", "Process Time 01:02:03"}));
  // With the engine's statistics the mean reprojection error follows the tie points.
  pixolt::test::TempDir dir;
  pixolt::test::WriteFile(dir / "bundle_stats.txt",
                          "images 12\nregistered 11\npoints 17669\nmean_reprojection_error 0.431200\n");
  times.meanReprojectionError = ReadMeanReprojectionError((dir / "bundle_stats.txt").string());
  EXPECT_DOUBLE_EQ(times.meanReprojectionError, 0.4312);
  EXPECT_EQ(OrientationReportLines(times)[4], "Mean reprojection error: 0.43 px");
  EXPECT_LT(ReadMeanReprojectionError((dir / "missing.txt").string()), 0);
}

class RecordingHost : public CDocumentHost {
 public:
  void ShowShortReport(const std::vector<std::string>& lines) override { reports.push_back(lines); }
  void RefreshImages(CPixoltDoc&) override { ++refreshes; }
  std::vector<std::vector<std::string>> reports;
  int refreshes = 0;
};

class OrientationCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousPrompt = platform::SetPrompt(prompt);
    project::SetDocumentHost(&host);
  }
  void TearDown() override {
    project::SetDocumentHost(nullptr);
    platform::SetPrompt(previousPrompt);
  }
  std::shared_ptr<platform::ScriptedPrompt> prompt = std::make_shared<platform::ScriptedPrompt>();
  std::shared_ptr<platform::Prompt> previousPrompt;
  RecordingHost host;
};

TEST_F(OrientationCommandTest, AnsweringNoToBundlingAgainChangesNothing) {
  test::TestBlock block;
  block.Orient();
  CPixoltDoc& doc = block.doc;
  ASSERT_TRUE(doc.HasOrientedImage());
  const std::string before = pixolt::test::ReadFile(doc.GetProjectFilePath("", "bro"));
  prompt->answers = {false};
  project::GpuStatus gpu;
  EXPECT_FALSE(orientation::RunOrientation(doc, gpu));
  ASSERT_EQ(prompt->log.size(), 1u);
  EXPECT_EQ(prompt->log[0].text, "This dataset was already bundled.\nDo you want to bundle it again?");
  EXPECT_TRUE(doc.HasOrientedImage());
  EXPECT_EQ(pixolt::test::ReadFile(doc.GetProjectFilePath("", "bro")), before);
  EXPECT_TRUE(host.reports.empty());
}

// A re-bundle that the engine cannot bring together says so and keeps the earlier result: the
// result file, the project file and the orientations in memory stay as they were.
TEST_F(OrientationCommandTest, EngineFailureKeepsTheEarlierResultAndSaysSo) {
  test::TestBlock block;
  block.Orient();
  CPixoltDoc& doc = block.doc;
  ASSERT_TRUE(doc.DoFileSave());
  const std::string bro = pixolt::test::ReadFile(doc.GetProjectFilePath("", "bro"));
  const std::string pxo = pixolt::test::ReadFile(doc.GetPathName());
  // Whole feature files without features and a match file that names a pair: nothing to build on.
  std::vector<std::string> images;
  for (const CPixoltImage& img : doc.m_arrImages) {
    pixolt::engine::FeatureSet none;
    none.width = 640;
    none.height = 480;
    ASSERT_TRUE(
        pixolt::engine::WriteKeyFile(fs::path(img.m_strPath).replace_extension("key").string(), none));
    ASSERT_TRUE(
        pixolt::engine::WriteRgbFile(fs::path(img.m_strPath).replace_extension("keyRGB").string(), {}));
    images.push_back(img.m_strPath);
  }
  ASSERT_TRUE(pixolt::engine::WriteImageList(doc.GetProjectFilePath("", "iml"), images));
  pixolt::test::WriteFile(doc.GetProjectFilePath("", "mtc"), "0 1\n1\n0 0\n");
  prompt->answers = {true};
  project::GpuStatus gpu;
  EXPECT_FALSE(orientation::RunOrientation(doc, gpu));
  EXPECT_TRUE(prompt->Saw("Bundle process error!"));
  EXPECT_TRUE(doc.HasOrientedImage());
  EXPECT_TRUE(host.reports.empty());
  EXPECT_EQ(host.refreshes, 1);
  EXPECT_EQ(doc.m_bBusy, 0);
  EXPECT_EQ(pixolt::test::ReadFile(doc.GetProjectFilePath("", "bro")), bro);
  EXPECT_EQ(pixolt::test::ReadFile(doc.GetPathName()), pxo);
}

}  // namespace
}  // namespace orientation

}  // namespace pixolt
