/*
 * Exercises the calibration from the parsing of EXIF text up to a complete run on synthesised
 * photographs whose focal length, principal point and distortion are known. Block renders the
 * photographs into a temporary folder and ScriptedScope puts canned answers in place of the
 * program's prompt. The tests then drive CAnalystProcess step by step, or RunPassportExtraction as
 * a whole, and look at the status, the messages and the files left on disk. The prompt, the
 * profile and the passport archive are shared by the whole process, so tests that depend on stored
 * values reset the environment before they begin.
 */
#include "calibration/analyst_process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "calibration/camera_exif.h"
#include "calibration/passport_extraction.h"
#include "passport/passport_archive.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress_bar.h"
#include "support/app_folders.h"
#include "support/profile_keys.h"
#include "synth/synth.h"
#include "testing/test_env.h"

namespace pixolt {

namespace calibration {
namespace {

namespace fs = std::filesystem;

// Installs a scripted prompt for one test.
struct ScriptedScope {
  ScriptedScope() : prompt(std::make_shared<platform::ScriptedPrompt>()) {
    previous = platform::SetPrompt(prompt);
  }
  // Puts the earlier prompt back even when a failed ASSERT leaves the test early, so that the next
  // test does not meet these answers.
  ~ScriptedScope() { platform::SetPrompt(previous); }
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<platform::Prompt> previous;
};

// `made` only gives the number of images; the paths are rebuilt from the index, which relies on
// synth::Run having written into "images" below the same `dir`.
std::vector<std::string> Photographs(const synth::Result& made, const fs::path& dir) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < made.images.size(); ++i)
    paths.push_back((dir / "images" / synth::ImageName(static_cast<int>(i))).string());
  return paths;
}

// A small orbit around an object, with a lens of known distortion and an offset principal point.
struct Block {
  // `dir` is declared first, so it exists before this body uses its path and is deleted after the
  // other members. With the default 640 x 480 raster the offsets put the true principal point at
  // (326, 236), which the full run checks.
  explicit Block(int images = 12, int width = 640, int height = 480) {
    synth::Options o = synth::QuickOptions(synth::Layout::Orbit, dir.str(), width, height, images);
    o.distortion = {-0.08, 0.02, 0.0, 0.0, 0.0};
    o.ppOffsetX = 6.0;
    o.ppOffsetY = -4.0;
    o.seed = 5;
    options = o;
    photos = Photographs(synth::Run(o), dir.path());
  }
  test::TempDir dir;
  synth::Options options;
  std::vector<std::string> photos;
};

// Looks at the top level only and matches ".jpg" with its case. A missing folder throws here
// instead of giving false, so a test cannot pass because the folder is gone.
bool FolderHasImageCopies(const std::string& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".jpg") return true;
  return false;
}

TEST(CalibrationExif, RationalsAndPixelSize) {
  EXPECT_DOUBLE_EQ(ParseRationalText("31068/10"), 3106.8);
  EXPECT_DOUBLE_EQ(ParseRationalText("4000"), 4000.0);
  EXPECT_DOUBLE_EQ(ParseRationalText("4000/0"), 0.0);
  EXPECT_DOUBLE_EQ(ParseRationalText("x/2"), 0.0);
  CameraExif exif;
  exif.focalPlaneXResolution = 4000.0;
  exif.focalPlaneResolutionUnit = 2;
  // 4000 pixels per inch give 25.4 / 4000 = 0.00635 mm; without a known unit the same resolution
  // says nothing, hence 0 below.
  EXPECT_DOUBLE_EQ(exif.PixelSizeMm(), 0.00635);
  exif.focalPlaneResolutionUnit = 0;
  EXPECT_DOUBLE_EQ(exif.PixelSizeMm(), 0.0);
}

TEST(CalibrationNames, FileNameChecksAndTheNameLoop) {
  for (const char* bad : {"", "a/b", "a\\b", "x:y", "..", "name.", "tab\there"})
    EXPECT_NE(CheckFileName(bad), 0) << bad;
  EXPECT_EQ(CheckFileName("Canon PowerShot A10-5mm-01022012_Pixolt"), 0);
  // Both the slash and the trailing dot become "_", while the blanks inside the name stay.
  EXPECT_EQ(CleanFileName("EOS 5D/Mark II."), "EOS 5D_Mark II_");

  test::TempDir archive;
  test::WriteFile(archive / "taken.cvcc", "x");
  platform::ScriptedPrompt prompt;
  // An invalid name, then an existing one refused, then an existing one accepted.
  prompt.inputs = {std::string("bad/name"), std::string("taken"), std::string("taken")};
  // Two answers serve three inputs: "bad/name" is refused before the overwrite question. The first
  // "taken" gets false, which asks for a name again, and the second gets true.
  prompt.answers = {false, true};
  EXPECT_EQ(AskArchiveName(prompt, archive.str(), "default", std::nullopt), "taken");
  EXPECT_TRUE(prompt.Saw("Invalid file name!"));
  EXPECT_TRUE(prompt.Saw("A camera passport with this name already exists.\nDo you want to overwrite it?"));
  // Cancel: no archive name.
  platform::ScriptedPrompt cancel;
  EXPECT_EQ(AskArchiveName(cancel, archive.str(), "default", std::nullopt), std::nullopt);
  // A given name is taken without asking.
  platform::ScriptedPrompt quiet;
  // No passport called "mine" exists in the archive, so not even the overwrite question appears
  // and the log stays empty.
  EXPECT_EQ(AskArchiveName(quiet, archive.str(), "default", std::string("mine")), "mine");
  EXPECT_TRUE(quiet.log.empty());
}

// Bad sets of photographs are refused before anything is written.
TEST(CAnalystProcess, RefusesBadSetsAndWritesNothing) {
  // Five is the smallest accepted set, so taking one photograph away is enough for the first case.
  const Block block(5);
  test::TempDir other;
  synth::Options small = synth::QuickOptions(synth::Layout::Orbit, other.str(), 320, 240, 1);
  const std::string odd = Photographs(synth::Run(small), other.path()).front();

  struct Case {
    const char* what;
    std::vector<std::string> photos;
    Options options;
    Status status;
    const char* message;
  };
  std::vector<std::string> mixed = block.photos;
  // The odd photograph stands fourth, because the raster is compared with that of the first one;
  // 320 x 240 against 640 x 480 must be refused.
  mixed[3] = odd;
  Options noAsk;
  noAsk.askMissing = false;
  const std::vector<Case> cases = {
      {"four photographs",
       {block.photos.begin(), block.photos.begin() + 4},
       {},
       Status::TooFewPhotographs,
       "Almost 5 images are needed to complete the process?"},
      {"another size", mixed, {}, Status::MixedPhotographs, nullptr},
  };
  for (const Case& c : cases) {
    // A fresh prompt for each case keeps log.front() below the first message of that case.
    ScriptedScope scope;
    process::ProgressBar bar;
    CAnalystProcess analyst(&bar, c.options);
    analyst.m_arrImages = c.photos;
    EXPECT_FALSE(analyst.Import()) << c.what;
    EXPECT_EQ(analyst.m_status, c.status) << c.what;
    if (c.message) {
      EXPECT_TRUE(scope.prompt->Saw(c.message)) << c.what;
    }
    if (c.status == Status::MixedPhotographs) {
      // front() on an empty log would be undefined, so the test stops here if no message came.
      ASSERT_FALSE(scope.prompt->log.empty());
      EXPECT_NE(scope.prompt->log.front().text.find(odd), std::string::npos)
          << scope.prompt->log.front().text;
    }
    analyst.Discard();
    EXPECT_FALSE(fs::exists(block.dir / "images" / "calibration")) << c.what;
  }
}

// Photographs without focal length or focal-plane resolution: asked for (and remembered), or
// refused when asking is not allowed.
TEST(CAnalystProcess, AsksForWhatTheExifLacks) {
  test::ResetIsolatedEnvironment();
  const Block block(5);
  test::TempDir bare;
  std::vector<std::string> photos;
  for (std::size_t i = 0; i < block.photos.size(); ++i) {
    const std::string path = (bare / ("p" + std::to_string(i) + ".jpg")).string();
    ASSERT_TRUE(cv::imwrite(path, cv::imread(block.photos[i])));  // no EXIF block
    photos.push_back(path);
  }
  {
    ScriptedScope scope;
    // The order matters: the focal length is asked for first, then the pixel size. The decimal
    // comma is deliberate: "0,0066" must be read as 0.0066 and remembered with a point.
    scope.prompt->inputs = {std::string("8"), std::string("0,0066")};
    process::ProgressBar bar;
    CAnalystProcess analyst(&bar);
    analyst.m_arrImages = photos;
    ASSERT_TRUE(analyst.Import());
    EXPECT_TRUE(scope.prompt->Saw("Insert camera nominal focal length"));
    EXPECT_TRUE(scope.prompt->Saw("Insert Camera Pixel Size"));
    EXPECT_DOUBLE_EQ(analyst.m_dFocal, 8.0);
    EXPECT_DOUBLE_EQ(analyst.m_dPixelSize, 0.0066);
    EXPECT_EQ(support::GetProfileValue(support::keys::kPassportExtractionPixelSize), "0.0066");
    EXPECT_TRUE(fs::exists(bare / "calibration" / "factory.bcc"));
    EXPECT_TRUE(fs::exists(bare / "calibration" / "0004.jpg"));
    // The second part uses the same folder and expects no "calibration" in it, so this run has to
    // be removed first.
    analyst.Discard();
    EXPECT_FALSE(fs::exists(bare / "calibration"));
  }
  {
    ScriptedScope scope;
    Options options;
    options.askMissing = false;
    // With the focal length given, the pixel size is the only value missing, which singles out
    // PixelSizeMissing. The environment is not reset between the two parts, so the refusal also
    // shows that a remembered pixel size does not replace a given one.
    options.focalMm = 8.0;
    process::ProgressBar bar;
    CAnalystProcess analyst(&bar, options);
    analyst.m_arrImages = photos;
    EXPECT_FALSE(analyst.Import());
    EXPECT_EQ(analyst.m_status, Status::PixelSizeMissing);
    EXPECT_TRUE(scope.prompt->log.empty());
    EXPECT_FALSE(fs::exists(bare / "calibration"));
  }
}

// A folder of photographs that cannot take the working folder (read-only media; here a file is in
// the way): the work goes to the data folder, and the log says so.
TEST(CAnalystProcess, WorksInTheDataFolderWhenThePhotographsFolderCannotBeWritten) {
  test::ResetIsolatedEnvironment();
  const Block block(5);
  // A regular file of that name stops the folder from being created whatever rights the test runs
  // with, whereas read-only permissions would not stop an administrator.
  test::WriteFile(block.dir / "images" / "calibration", "in the way");
  struct Lines : process::OutputSink {
    void AddLine(const std::string& line) override { text += line + "\n"; }
    void Clear() override { text.clear(); }
    std::string text;
  } lines;
  process::SetOutputSink(&lines);
  ScriptedScope scope;
  process::ProgressBar bar;
  CAnalystProcess analyst(&bar);
  analyst.m_arrImages = block.photos;
  const bool imported = analyst.Import();
  // The sink is a local object, so it is taken out before the ASSERT below can return and leave
  // the log with a dangling pointer. That is why the result of Import is kept in a variable first.
  process::SetOutputSink(nullptr);
  ASSERT_TRUE(imported);
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(analyst.m_strFolder.rfind(support::AppDataFolder() + "/Calibration/", 0), 0u)
      << analyst.m_strFolder;
  EXPECT_NE(lines.text.find("cannot be written, working in " + analyst.m_strFolder), std::string::npos)
      << lines.text;
  EXPECT_TRUE(fs::exists(analyst.m_strFolder + "factory.bcc"));
  analyst.Discard();
  EXPECT_FALSE(fs::exists(analyst.m_strFolder));
  // The file in the way is not the run's own and must survive Discard.
  EXPECT_TRUE(fs::is_regular_file(block.dir / "images" / "calibration"));
}

// The whole run on synthesised photographs: the passport goes into the archive and the working
// folder, the working copies go away, and the calibrated camera is the one that took them.
TEST(CAnalystProcess, CalibratesSynthesisedPhotographs) {
  test::ResetIsolatedEnvironment();
  const Block block;
  ScriptedScope scope;
  // One input is enough: the synthesised photographs carry the focal length and pixel size, which
  // leaves only the archive name to ask for.
  scope.prompt->inputs = {std::string("synth camera")};
  const ExtractionResult result = RunPassportExtraction(block.photos, {});
  ASSERT_EQ(result.status, Status::Success) << StatusText(result.status);
  const std::string folder = (block.dir / "images" / "calibration").string() + "/";
  EXPECT_EQ(result.workingFolder, folder);
  EXPECT_EQ(result.archivePassport, passport::GetPassportArchiveFolder() + "/synth camera.cvcc");
  EXPECT_TRUE(fs::exists(result.workingPassport));
  for (const char* name : {"factory.bcc", "calibration.ims", "calibration.bro", "calibration.iml"})
    EXPECT_TRUE(fs::exists(folder + name)) << name;
  // Cleanup takes away the photographs alone; the passport and the engine's files checked above
  // stay.
  EXPECT_FALSE(FolderHasImageCopies(folder));
  ASSERT_EQ(result.report.size(), 6u);
  EXPECT_EQ(result.report[0], "Used Images: 12");

  const std::unique_ptr<CCameraPassport> written = CCameraPassport::New(result.archivePassport);
  ASSERT_NE(written, nullptr);
  // Millimetres divided by millimetres per pixel give the true focal length in pixels, the unit of
  // the written passport; 1 % deviation is allowed.
  const double truth = block.options.focalMm / block.options.pixelSizeMm;
  EXPECT_NEAR(written->GetFocalPixels() / truth, 1.0, 0.01);
  // The offsets of 6 and 4 pixels exceed the tolerance of 3, so a principal point left at the
  // raster centre (320, 240) would fail on both axes. Likewise a first distortion coefficient left
  // at 0 lies outside -0.08 ± 0.02.
  EXPECT_NEAR(written->m_dPPX, 320.0 + 6.0, 3.0);
  EXPECT_NEAR(written->m_dPPY, 240.0 - 4.0, 3.0);
  EXPECT_NEAR(written->GetOpenCVDistortion()[0], -0.08, 0.02);
  EXPECT_LT(result.residualPx, 0.5);
}

// An abort during matching stops the run, and Discard leaves nothing behind.
TEST(CAnalystProcess, AbortLeavesNothing) {
  test::ResetIsolatedEnvironment();
  const Block block(6);
  ScriptedScope scope;
  process::ProgressBar bar;
  CAnalystProcess analyst(&bar);
  analyst.m_arrImages = block.photos;
  ASSERT_TRUE(analyst.Import());
  int abort = 0;
  // Raises the flag when the bar's text announces the matching, so the abort falls in the same
  // step on a fast or a slow machine.
  struct AbortOn : process::ProgressBar::Observer {
    AbortOn(process::ProgressBar& b, int& f) : bar(b), flag(f) {}
    void ProgressBarChanged() override {
      if (bar.Get().text == "Match features") flag = 1;
    }
    process::ProgressBar& bar;
    int& flag;
  } observer(bar, abort);
  bar.SetObserver(&observer);
  analyst.m_pAbort = &abort;
  EXPECT_FALSE(analyst.Calibrate());
  // The observer is destroyed before the bar, which was declared earlier, so it is detached while
  // both still exist.
  bar.SetObserver(nullptr);
  EXPECT_EQ(analyst.m_status, Status::Aborted);
  analyst.Discard();
  EXPECT_FALSE(fs::exists(block.dir / "images" / "calibration"));
  EXPECT_TRUE(passport::ListArchivedPassports().empty());
}

}  // namespace
}  // namespace calibration

}  // namespace pixolt
