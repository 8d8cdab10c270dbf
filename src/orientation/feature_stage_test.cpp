/*
 * Runs detection, matching and the bundle on rendered images of a synthetic scene and checks what
 * each stage writes, logs and returns. The fixture gives every test a project in a temporary
 * folder and a sink that records the log, from which the tests tell whether a stage ran or was
 * skipped. Hand-written match and feature files cover the rules for reuse. Abort is simulated by
 * setting the project's flag at a chosen moment, from the progress runner or from a log line.
 */
#include "orientation/feature_stage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "engine/engine_test_scene.h"
#include "geometry/bundle_result.h"
#include "orientation/bundle_stage.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "project/app_rules.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"
#include "view3d/scene.h"

namespace pixolt {

namespace orientation {
namespace {

namespace fs = std::filesystem;

// Keeps the log in memory. Has looks for a part of a line, so tests need not know the full
// wording.
class RecordingSink : public process::OutputSink {
 public:
  void AddLine(const std::string& line) override { lines.push_back(line); }
  void Clear() override { lines.clear(); }
  bool Has(const std::string& text) const {
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

class FeatureStageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    process::SetOutputSink(&sink);
    doc.SetPathName((dir / "proj.pxo").string(), false);
  }
  // The sink is a member of the fixture, so it must be unregistered before it is destroyed.
  void TearDown() override { process::SetOutputSink(nullptr); }

  // Adds the entry to the project only; a test that needs the image itself writes a file to
  // m_strPath.
  void AddImage(const std::string& title) {
    CPixoltImage img;
    img.m_pDoc = &doc;
    img.m_strName = title;
    img.m_strPath = CPixoltImage::PathForTitle(doc.GetProjectFolder(), title);
    doc.m_arrImages.push_back(img);
  }

  // Declared before the project, so the folder is destroyed after it.
  pixolt::test::TempDir dir;
  RecordingSink sink;
  CPixoltDoc doc;
};

// Matches are reused only when the match file and the image list both read whole and list
// this project's images in its order; anything else (a damaged file, another image set) is
// matched again instead of failing every later bundle.
TEST_F(FeatureStageTest, HasMatchesOnlyForWholeFilesOfThisProjectsImages) {
  const std::string mtc = doc.GetProjectFilePath("", "mtc");
  const std::string iml = doc.GetProjectFilePath("", "iml");
  EXPECT_FALSE(orientation::HasMatches(doc));  // no image
  AddImage("a");
  AddImage("b");
  const std::string a = CPixoltImage::PathForTitle(doc.GetProjectFolder(), "a");
  const std::string b = CPixoltImage::PathForTitle(doc.GetProjectFolder(), "b");
  const std::string list = "2\na.tif\nb.tif\n";
  // In the whole file, images 0 and 1 have 2 matches: feature 3 with 4 and feature 5 with 6. The
  // case with too few announces 5 and lists one. An empty string stands for a file that is not
  // there.
  const struct {
    const char* name;
    std::string matches;
    std::string images;
    bool expected;
  } cases[] = {
      {"whole", "0 1\n2\n3 4\n5 6\n", list, true},
      {"older absolute list", "0 1\n1\n3 4\n", "2\n" + a + "\n" + b + "\n", true},
      {"no match file", "", list, false},
      {"no verified pair", "\n", list, false},
      {"fewer matches than announced", "0 1\n5\n1 2\n", list, false},
      {"not numbers", "x y\n2\n", list, false},
      {"no image list", "0 1\n1\n3 4\n", "", false},
      {"another image set", "0 1\n1\n3 4\n", "2\na.tif\nc.tif\n", false},
      {"fewer images", "0 1\n1\n3 4\n", "1\na.tif\n", false},
  };
  for (const auto& c : cases) {
    // Both files go before each case, so nothing is left over from the one before.
    fs::remove(mtc);
    fs::remove(iml);
    if (!c.matches.empty()) pixolt::test::WriteFile(mtc, c.matches);
    if (!c.images.empty()) pixolt::test::WriteFile(iml, c.images);
    EXPECT_EQ(orientation::HasMatches(doc), c.expected) << c.name;
  }
}

TEST_F(FeatureStageTest, DetectionGetsTheImagesWithoutWholeFeaturesSortedIgnoringCase) {
  AddImage("Zeta");
  AddImage("alpha");
  AddImage("Beta");
  AddImage("done");
  AddImage("cut");
  // The capital B makes the order meaningful: a sort that respects case would put "Beta.tif"
  // before "alpha.tif".
  doc.m_arrImages[2].m_strPath = doc.GetProjectFolder() + "Beta.tif";
  const fs::path folder = doc.GetProjectFolder();
  // No features are added: a whole file with none in it still counts as done, unlike a damaged
  // one.
  pixolt::engine::FeatureSet features;
  features.width = 10;
  features.height = 10;
  ASSERT_TRUE(pixolt::engine::WriteKeyFile((folder / "done.key").string(), features));
  ASSERT_TRUE(pixolt::engine::WriteRgbFile((folder / "done.keyRGB").string(), {}));
  ASSERT_TRUE(pixolt::engine::WriteKeyFile((folder / "zeta.key").string(), features));  // no keyRGB: again
  pixolt::test::WriteFile(folder / "cut.key", "PXKEY001");                              // damaged: again
  ASSERT_TRUE(pixolt::engine::WriteRgbFile((folder / "cut.keyRGB").string(), {}));
  const auto paths = ImagesWithoutFeatures(doc);
  // Of the five images only "done" has both files whole.
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(fs::path(paths[0]).filename(), "alpha.tif");
  EXPECT_EQ(fs::path(paths[1]).filename(), "Beta.tif");
  EXPECT_EQ(fs::path(paths[2]).filename(), "cut.tif");
  EXPECT_EQ(fs::path(paths[3]).filename(), "zeta.tif");
}

TEST_F(FeatureStageTest, StagesDetectAndMatchOnceAndThenSkip) {
  pixolt::engine::test::CornerScene scene;
  const auto cams = scene.MakeCameras(3, 20.0);
  for (int k = 0; k < 3; ++k) {
    const std::string title = "img" + std::to_string(k);
    AddImage(title);
    ASSERT_TRUE(cv::imwrite(doc.m_arrImages.back().m_strPath, scene.Render(cams[k])));
  }
  // Focal length and pixel size use the same unit, so the focal length in pixels is scene.focal *
  // 0.01 / 0.01 = scene.focal, the value expected from the bundle below.
  auto ideal = std::make_unique<CBCCCameraPassport>();
  ideal->m_nWidth = scene.width;
  ideal->m_nHeight = scene.height;
  ideal->m_dPixelSize = 0.01;
  ideal->m_dFocal = scene.focal * 0.01;
  doc.m_pIdealPassport = std::move(ideal);
  project::GpuStatus gpu;

  // Matching reads the feature files written here, so a failure has to end the test.
  ASSERT_TRUE(orientation::FindFeatures(doc, gpu));
  for (const CPixoltImage& img : doc.m_arrImages) EXPECT_TRUE(img.HasFeatures()) << img.m_strPath;
  EXPECT_TRUE(sink.Has("Start finding features..."));
  EXPECT_TRUE(sink.Has("End finding features"));

  ASSERT_TRUE(orientation::MatchFeatures(doc, gpu));
  EXPECT_TRUE(orientation::HasMatches(doc));
  EXPECT_TRUE(sink.Has("Matching feature done"));
  EXPECT_TRUE(fs::exists(doc.GetProjectFilePath("", "iml")));

  // The bundle as the project runs it; its result reads back with the system's reader, and
  // every view agrees with its camera under the system's conventions (R world to camera, line 5
  // the position, image-centred x right and y up, the camera looking along -z).
  const CDoBundleParams params = ProjectBundleParams(doc);
  // Called directly with no listener, log or abort flag; 0 means success.
  ASSERT_EQ(engine::DoBundle(params, nullptr, nullptr, nullptr), 0);
  EXPECT_TRUE(fs::exists(fs::path(doc.GetProjectFolder()) / "pairwise_scores.txt"));
  const auto result = geometry::ReadBundleResult(doc.GetProjectFilePath("", "bro"), true);
  ASSERT_TRUE(result);
  ASSERT_EQ(result->cameras.size(), 3u);
  for (const geometry::BundleCamera& cam : result->cameras) EXPECT_DOUBLE_EQ(cam.focal, scene.focal);
  // Without enough points the loop below would pass while checking next to nothing.
  ASSERT_GT(result->points.size(), 50u);
  double worst = 0.0;
  for (const geometry::BundlePoint& pt : result->points) {
    for (const geometry::BundleView& v : pt.views) {
      const geometry::BundleCamera& cam = result->cameras[v.image];
      const geometry::Vector3 p = geometry::Vector3(cam.R * (pt.position - cam.position));
      ASSERT_LT(p.z(), 0.0);
      // The minus sign cancels the negative depth. With a focal length of 800 and p = (1, 0.5,
      // -10), x = 80 and y = 40, to the right and up.
      const double x = -cam.focal * p.x() / p.z(), y = -cam.focal * p.y() / p.z();
      worst = std::max(worst, std::hypot(x - v.x, y - v.y));
      EXPECT_LE(std::abs(v.x), scene.width / 2.0);
      EXPECT_LE(std::abs(v.y), scene.height / 2.0);
    }
  }
  // The worst single view, not the mean, has to stay under the limit the engine was given.
  EXPECT_LT(worst, params.m_dMaxReprojError);

  // A second run finds nothing to do and says nothing.
  sink.lines.clear();
  // Both stages return before their first log message when the files are usable, so an empty log
  // proves the skip.
  EXPECT_TRUE(orientation::FindFeatures(doc, gpu));
  EXPECT_TRUE(orientation::MatchFeatures(doc, gpu));
  EXPECT_TRUE(sink.lines.empty());
}

TEST_F(FeatureStageTest, AbortedDetectionReportsFalse) {
  pixolt::engine::test::CornerScene scene;
  AddImage("img0");
  // A real rendered image, so that the abort and not a missing file explains the absence of
  // features.
  ASSERT_TRUE(cv::imwrite(doc.m_arrImages.back().m_strPath, scene.Render(scene.MakeCameras(1)[0])));
  // Abort pressed as soon as the dialog shows its first step.
  struct AbortingRunner : process::HeadlessProgressRunner {
    // The worker starts its progress before it calls the engine, so the flag is already set when
    // detection begins.
    void StartProgress(process::CModalProgressDlg& dlg, int, const std::string&, const std::string&,
                       bool) override {
      *dlg.m_pAbort = 1;
    }
  };
  process::ScopedProgressRunner scoped(std::make_shared<AbortingRunner>());
  project::GpuStatus gpu;
  EXPECT_FALSE(orientation::FindFeatures(doc, gpu));
  EXPECT_FALSE(doc.m_arrImages[0].HasFeatures());
  // An aborted run must also release both busy marks, or the project would stay locked.
  EXPECT_EQ(doc.m_bBusy, 0);
  EXPECT_EQ(doc.GetScene().m_bBusy, 0);
}

// Abort during the bundle stops the engine between adjustment iterations: confirmed as the
// engine names its initial pair (just before its first adjustment), the run stops, which is no
// error, and the earlier result stays. Confirmed once the engine has finished and its result is
// saved, it finds nothing left to stop and the stage succeeds.
TEST_F(FeatureStageTest, AbortDuringTheBundleStopsItAndKeepsTheEarlierResult) {
  pixolt::engine::test::CornerScene scene;
  const auto cams = scene.MakeCameras(6, 40.0);
  for (int k = 0; k < 6; ++k) {
    AddImage("img" + std::to_string(k));
    ASSERT_TRUE(cv::imwrite(doc.m_arrImages.back().m_strPath, scene.Render(cams[k])));
  }
  auto ideal = std::make_unique<CBCCCameraPassport>();
  ideal->m_nWidth = scene.width;
  ideal->m_nHeight = scene.height;
  ideal->m_dPPX = scene.width / 2.0;
  ideal->m_dPPY = scene.height / 2.0;
  ideal->m_dPixelSize = 0.01;
  ideal->m_dFocal = scene.focal * 0.01;
  doc.m_pIdealPassport = std::move(ideal);
  const auto prompt = std::make_shared<platform::ScriptedPrompt>();
  const auto previousPrompt = platform::SetPrompt(prompt);
  project::GpuStatus gpu;
  ASSERT_TRUE(orientation::FindFeatures(doc, gpu));
  ASSERT_TRUE(orientation::MatchFeatures(doc, gpu));
  // A full run first: its result file and orientations are the earlier state that the aborted run
  // has to keep.
  ASSERT_TRUE(orientation::RunBundle(doc));
  const std::string bro = pixolt::test::ReadFile(doc.GetProjectFilePath("", "bro"));

  // Raises the project's abort flag when a log line contains the trigger, which ties the abort to
  // a known point of the run and not to timing.
  struct AbortingSink : RecordingSink {
    AbortingSink(int& flag, std::string at) : abort(flag), trigger(std::move(at)) {}
    void AddLine(const std::string& line) override {
      RecordingSink::AddLine(line);
      // The flag is shared with the running engine, hence the atomic store to a plain int.
      if (line.find(trigger) != std::string::npos) std::atomic_ref<int>(abort).store(1);
    }
    int& abort;
    std::string trigger;
  };
  const struct {
    const char* at;
    bool stopped;
  } cases[] = {{"Initial pair", true}, {"ALL IMAGES ARE BUNDLED", false}};
  for (const auto& c : cases) {
    AbortingSink aborting(doc.m_bAbort, c.at);
    process::SetOutputSink(&aborting);
    // The second case starts with the flag still at 1 from the first and yet has to succeed, so a
    // new run must not be stopped by an old abort.
    EXPECT_EQ(orientation::RunBundle(doc), !c.stopped) << c.at;
    // `aborting` ends with this pass of the loop, so the fixture's sink is put back before that.
    process::SetOutputSink(&sink);
    ASSERT_TRUE(aborting.Has(c.at));
    EXPECT_EQ(aborting.Has("Process canceled by user..."), c.stopped) << c.at;
    // The engine's summary of a finished run.
    EXPECT_EQ(aborting.Has("mean reprojection error"), !c.stopped) << c.at;
    // A stopped run leaves the flag set. A finished one leaves 0, although the sink raised it near
    // the end.
    EXPECT_EQ(doc.m_bAbort, c.stopped ? 1 : 0) << c.at;
    EXPECT_FALSE(prompt->Saw("Bundle process error!")) << c.at;
    // The bytes must match in both cases: the stopped run writes nothing, and the finished run has
    // to give the same result from the same input.
    EXPECT_EQ(pixolt::test::ReadFile(doc.GetProjectFilePath("", "bro")), bro) << c.at;
    for (const CPixoltImage& img : doc.m_arrImages) EXPECT_TRUE(img.m_bOriented) << img.m_strName;
    EXPECT_EQ(doc.m_bBusy, 0);
    EXPECT_EQ(doc.GetScene().m_bBusy, 0);
  }
  // The prompt is global, so the previous one is put back for later tests.
  platform::SetPrompt(previousPrompt);
}

}  // namespace
}  // namespace orientation

}  // namespace pixolt
