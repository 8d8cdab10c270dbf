/*
 * Checks how photographs become images of a project: first the plain rules, such as the filtering
 * of a selection, the decision to resample and the shift of the principal point, then whole
 * imports into a temporary project folder. The import tests share one fixture that installs a
 * scripted prompt, a recording progress runner and a log collector before each test and detaches
 * them afterwards. They write photographs to disk, build a project around a passport, call
 * AddImage or AddImagesToProject, and then read back the copies, side files, messages or the
 * reopened project.
 */
#include "project/image_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "geometry/gdal_roi.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress_recorder.h"
#include "project/exif_side_file.h"
#include "project/geotiff_copy.h"
#include "project/import_test_util.h"
#include "project/project_info.h"
#include "support/profile.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::DrawPhotograph;
using pixolt::test::IdealPassport;
using pixolt::test::MakeProject;
using pixolt::test::TempDir;
using pixolt::test::WritePhotograph;

namespace {

// Keeps the log in memory so that tests can compare it. AddLine stores the raw lines; Messages
// cuts away the time and memory figures, which differ from run to run.
class LogLines : public process::OutputSink {
 public:
  void AddLine(const std::string& line) override { lines.push_back(line); }
  void Clear() override { lines.clear(); }
  // The messages of the lines (the text between the elapsed time and the memory figures).
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const std::string& line : lines) {
      // The message begins 14 characters after the start of the marker: 6 for "elpsd " itself and
      // 8 for the text that follows it. The end marker is searched from the back, so a message
      // containing the same words would still be kept whole.
      const auto start = line.find("elpsd ");
      const auto end = line.rfind(" - physical RAM:");
      // A line lacking either marker is left out, so an index into the result need not be the
      // index of the same line in `lines`.
      if (start == std::string::npos || end == std::string::npos) continue;
      out.push_back(line.substr(start + 14, end - start - 14));
    }
    return out;
  }
  std::vector<std::string> lines;
};

// Replaces the process-wide prompt, progress runner and output sink for the length of one test.
// Tests script answers or an abort through the shared pointers before calling the import, and read
// the recorded events from the same objects afterwards.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prompt = std::make_shared<platform::ScriptedPrompt>();
    platform::SetPrompt(prompt);
    runner = std::make_shared<process::RecordingProgressRunner>();
    scopedRunner = std::make_unique<process::ScopedProgressRunner>(runner);
    process::SetOutputSink(&log);
  }
  // The sink is a plain pointer to the member `log`, so it has to be withdrawn before the fixture
  // is destroyed; otherwise later output would go to a dead object. The rest is undone in the
  // reverse order of SetUp.
  void TearDown() override {
    process::SetOutputSink(nullptr);
    scopedRunner.reset();
    platform::SetPrompt(nullptr);
  }

  // Passing an empty matrix and no region yields the whole raster at its own size. A copy that
  // does not open gives an empty matrix, which the size or content checks of the callers then
  // reject.
  cv::Mat ReadCopy(const std::string& path) {
    cv::Mat image;
    geometry::GdalDatasetPtr ds = geometry::OpenGdalReadOnlyShared(path);
    if (ds) geometry::GDALExtractROI(ds.get(), image);
    return image;
  }

  TempDir dir;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<process::RecordingProgressRunner> runner;
  std::unique_ptr<process::ScopedProgressRunner> scopedRunner;
  LogLines log;
};

TEST(ImportList, DropsThumbnailsAndSortsWithoutRegardToCase) {
  // Six paths go in and four come out. "_thu" is matched in lower case only and anywhere in the
  // path: the folder a_thu removes x.jpg, while c_THU.jpg stays. C.tif precedes c_THU.jpg because
  // '.' sorts before '_'.
  const std::vector<std::string> selection = {"/p/b.jpg",     "/p/IMG_2_thumb.jpg", "/p/A.jpg",
                                              "/p/c_THU.jpg", "/p/a_thu/x.jpg",     "/p/C.tif"};
  EXPECT_EQ(project::PrepareImportList(selection),
            (std::vector<std::string>{"/p/A.jpg", "/p/b.jpg", "/p/C.tif", "/p/c_THU.jpg"}));
}

TEST(ImportResampling, NeededForDistortionOrAnOffCentrePrincipalPoint) {
  auto passport = [](double ppx, double ppy, double k1, int w = 640, int h = 480) {
    CBCCCameraPassport p = IdealPassport(w, h);
    p.m_dPPX = ppx;
    p.m_dPPY = ppy;
    p.m_dK1 = k1;
    return p;
  };
  // The centre is half the raster size in whole pixels. The last case therefore needs resampling
  // although 320.5, 240.5 is the exact middle of 641 x 481, since it is compared with 320, 240.
  const struct {
    CBCCCameraPassport passport;
    bool needed;
  } cases[] = {
      {passport(320, 240, 0), false},
      {passport(320, 240, 1e-4), true},
      {passport(320.5, 240, 0), true},
      {passport(320, 239, 0), true},
      {passport(320, 240, 0, 641, 481), false},  // integer division: 641 / 2 = 320
      {passport(320.5, 240.5, 0, 641, 481), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(project::NeedsResampling(c.passport), c.needed)
        << c.passport.m_dPPX << "," << c.passport.m_dPPY << " k1 " << c.passport.m_dK1;
}

// The canvas procedure as it stands, for comparison with the shift the import uses.
cv::Mat CentreOnCanvas(const cv::Mat& image, double ppx, double ppy) {
  // For 347, 228 in 640 x 480, dx is 27 and dy is -12. The canvas becomes 694 x 504, the image is
  // placed at 27, 12 and the cut starts at 54, 0, so output pixel x, y shows image pixel x + 27, y
  // - 12.
  const double dx = ppx - image.cols * 0.5, dy = ppy - image.rows * 0.5;
  cv::Mat canvas =
      cv::Mat::zeros(image.rows + int(2 * std::fabs(dy)), image.cols + int(2 * std::fabs(dx)), image.type());
  image.copyTo(canvas(cv::Rect(int(std::fabs(dx)), int(std::fabs(dy)), image.cols, image.rows)));
  cv::Mat out;
  // Truncating the sum rather than its parts makes fractions depend on the sign: dx = 10.75 places
  // at 10 and cuts at 21, a shift of 11, while dx = -19.5 places at 19 and cuts at 0, a shift of
  // 19. The cut starts at 0 or at int(2 * |dx|), so it fits the canvas.
  canvas(cv::Rect(int(std::fabs(dx) + dx), int(std::fabs(dy) + dy), image.cols, image.rows)).copyTo(out);
  return out;
}

TEST(ImportResampling, PrincipalPointComesToTheCentre) {
  cv::Mat image = cv::Mat::zeros(480, 640, CV_8UC3);
  image.at<cv::Vec3b>(228, 347) = cv::Vec3b(255, 255, 255);  // the principal point
  const cv::Mat centred = project::CentrePrincipalPoint(image, 347, 228);
  EXPECT_EQ(centred.at<cv::Vec3b>(240, 320), cv::Vec3b(255, 255, 255));
  // Three non-zero values are the three channels of one white pixel: the shift moves whole pixels
  // and does not spread them over neighbours.
  EXPECT_EQ(cv::countNonZero(centred.reshape(1)), 3);
  // Uncovered borders are black: the right 27 columns and the top 12 rows came from outside.
  const cv::Mat shifted = project::CentrePrincipalPoint(DrawPhotograph(640, 480), 347, 228);
  EXPECT_EQ(cv::countNonZero(shifted(cv::Rect(613, 0, 27, 480)).reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(shifted(cv::Rect(0, 0, 640, 12)).reshape(1)), 0);

  // The pairs cover both signs of each offset, fractions of a half and on either side of it, and
  // no shift at all. The maximum norm must be 0, so one differing channel value in the picture is
  // enough to fail.
  for (const auto& [ppx, ppy] : std::vector<std::pair<double, double>>{
           {347, 228}, {300.5, 250.25}, {330.75, 231.5}, {320, 240}, {100.2, 400.9}}) {
    const cv::Mat photo = DrawPhotograph(640, 480, 3);
    EXPECT_EQ(cv::norm(project::CentrePrincipalPoint(photo, ppx, ppy), CentreOnCanvas(photo, ppx, ppy),
                       cv::NORM_INF),
              0.0)
        << ppx << "," << ppy;
  }
}

TEST_F(ImportTest, SkipRules) {
  const cv::Mat landscape = DrawPhotograph(640, 480);
  const std::string good = WritePhotograph(dir / "in" / "IMG_1.jpg", landscape);
  // Differs from the first photograph in folder and letter case only. Both would be copied to
  // img_1.tif, so the title has to be compared without regard to case.
  const std::string sameTitle = WritePhotograph(dir / "other" / "img_1.JPG", landscape);
  const std::string portrait = WritePhotograph(dir / "in" / "portrait.jpg", DrawPhotograph(480, 640));
  const std::string smaller = WritePhotograph(dir / "in" / "small.jpg", DrawPhotograph(320, 240));
  pixolt::test::WriteFile(dir / "in" / "broken.jpg", "this is no photograph");

  auto doc = MakeProject(dir / "proj", IdealPassport(640, 480));
  ASSERT_TRUE(doc);
  CPixoltImage* first = doc->AddImage(good);
  ASSERT_NE(first, nullptr);
  // The copy goes into the project folder under the lower-cased title with the extension tif,
  // whatever the source was called.
  EXPECT_EQ(first->GetPath(), (dir / "proj" / "img_1.tif").string());
  EXPECT_EQ(first->GetName(), "img_1");
  EXPECT_EQ(first->m_pDoc, doc.get());
  EXPECT_FALSE(first->m_bOriented || first->m_bExcluded || first->m_pOrientation || first->m_pOrientationT);

  const struct {
    std::string path;
    const char* why;
  } skipped[] = {
      {sameTitle, "same title in another case"},
      {good, "same photograph again"},
      {portrait, "width and height swapped"},
      {smaller, "another raster"},
      {(dir / "in" / "broken.jpg").string(), "unreadable"},
      {(dir / "in" / "missing.jpg").string(), "missing"},
  };
  // Runs after the successful import, as the first two cases depend on img_1 already being in the
  // project. The others fail on their own content.
  for (const auto& s : skipped) EXPECT_EQ(doc->AddImage(s.path), nullptr) << s.why;
  EXPECT_EQ(doc->m_arrImages.size(), 1u);
  // A refused photograph must leave nothing in the project folder, even if its refusal is only
  // known once the file has been opened.
  for (const char* name : {"portrait.tif", "small.tif", "broken.tif"})
    EXPECT_FALSE(fs::exists(dir / "proj" / name));

  // This document has a path in an existing folder but no passport, and the photograph is one that
  // was accepted above, so the refusal comes from the missing passport.
  CPixoltDoc noPassport;
  noPassport.SetPathName((dir / "proj" / "none.pxo").string(), false);
  EXPECT_EQ(noPassport.AddImage(good), nullptr);
  EXPECT_TRUE(noPassport.m_arrImages.empty());
}

TEST_F(ImportTest, IdealPassportKeepsThePixels) {
  const std::string source = WritePhotograph(dir / "in" / "a.jpg", DrawPhotograph(700, 520));
  auto doc = MakeProject(dir / "proj", IdealPassport(700, 520));
  ASSERT_TRUE(doc && doc->AddImage(source));
  // The decoded file is the yardstick, not the drawing, so that the loss from writing the source
  // as JPEG does not count against the copy.
  const cv::Mat decoded = cv::imread(source);
  const cv::Mat copy = ReadCopy(doc->m_arrImages[0].GetPath());
  ASSERT_EQ(copy.size(), decoded.size());
  // Exactly what a copy of the decoded photograph itself holds: nothing was moved or resampled.
  const std::string reference = (dir / "reference.tif").string();
  ASSERT_TRUE(project::WriteImageCopy(reference, decoded));
  EXPECT_EQ(cv::norm(copy, ReadCopy(reference), cv::NORM_INF), 0.0);
  // Some difference is allowed here because writing the copy may itself change values slightly;
  // the exact comparison above is between two copies that went through the same writing.
  EXPECT_LT(pixolt::test::MeanAbsDiff(copy, decoded), 1.5);
}

TEST_F(ImportTest, OffCentrePrincipalPointIsMovedToTheCentre) {
  CBCCCameraPassport passport = IdealPassport(640, 480);
  // The offset from the centre 320, 240 is 40 to the right and 24 up, so the white disc drawn at
  // 360, 216 should arrive at 320, 240.
  passport.m_dPPX = 360;
  passport.m_dPPY = 216;
  cv::Mat photo(480, 640, CV_8UC3, cv::Scalar(30, 30, 30));
  cv::circle(photo, {360, 216}, 6, cv::Scalar(255, 255, 255), cv::FILLED);
  const std::string source = WritePhotograph(dir / "in" / "pp.jpg", photo);
  auto doc = MakeProject(dir / "proj", passport);
  ASSERT_TRUE(doc && doc->AddImage(source));
  cv::Mat gray;
  cv::cvtColor(ReadCopy(doc->m_arrImages[0].GetPath()), gray, cv::COLOR_BGR2GRAY);
  // With the binary flag each pixel above 128 counts as 1: m00 is the area of the disc, and m10 /
  // m00 and m01 / m00 are its mean column and row. The area check comes first, since an empty mask
  // would mean dividing by zero.
  const cv::Moments m = cv::moments(gray > 128, true);
  ASSERT_GT(m.m00, 50);
  EXPECT_NEAR(m.m10 / m.m00, 320, 0.5);
  EXPECT_NEAR(m.m01 / m.m00, 240, 0.5);
  // The strip uncovered on the right is black.
  EXPECT_LT(cv::mean(gray(cv::Rect(630, 0, 10, 480)))[0], 3.0);
}

TEST_F(ImportTest, CommandImportsInOrderWithItsLogLinesAndSkipMessage) {
  // The names are given out of order and in mixed case to show the sorting. Nine files are
  // selected in all; the thumbnail is dropped before counting, which leaves the 8 that appear in
  // the messages.
  std::vector<std::string> selection;
  for (const char* name : {"c", "A", "b", "e", "D", "f"})
    selection.push_back(WritePhotograph(dir / "in" / (std::string(name) + ".jpg"), DrawPhotograph(640, 480)));
  // Same title as "A" in another folder (sorted last): it waits for A and is then skipped.
  selection.push_back(WritePhotograph(dir / "in2" / "a.JPG", DrawPhotograph(640, 480, 5)));
  selection.push_back(WritePhotograph(dir / "in" / "wrong.jpg", DrawPhotograph(600, 480)));
  selection.push_back(WritePhotograph(dir / "in" / "x_thumb.jpg", DrawPhotograph(640, 480)));
  auto doc = MakeProject(dir / "proj", IdealPassport(640, 480));
  ASSERT_TRUE(doc);
  // A file from before the import that must be gone once images have been added.
  pixolt::test::WriteFile(dir / "proj" / "proj.mtc", "0 1\n5\n");

  const project::AddImagesOutcome outcome = project::AddImagesToProject(*doc, selection, 4);
  // Six of the eight are imported; "wrong" fails on its raster and the second "a" on its title.
  // The thumbnail counts as neither imported nor skipped.
  EXPECT_EQ(outcome.imported, 6);
  EXPECT_EQ(outcome.skipped, 2);
  EXPECT_FALSE(outcome.interrupted);
  EXPECT_TRUE(outcome.saved);
  EXPECT_FALSE(fs::exists(dir / "proj" / "proj.mtc"));

  std::vector<std::string> titles;
  for (const CPixoltImage& image : doc->m_arrImages) titles.push_back(image.GetName());
  EXPECT_EQ(titles, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  // The photograph of the second "a" did not replace the first one's copy.
  EXPECT_LT(pixolt::test::MeanAbsDiff(ReadCopy(doc->m_arrImages[0].GetPath()), DrawPhotograph(640, 480)),
            2.0);

  // Messages follow the sorted order even though copies may be made ahead, and each skip reason
  // comes directly after the line of its image. They show titles in the case of the source file,
  // whereas the project holds them in lower case.
  const std::vector<std::string> expected = {
      "Start importing images...",
      "Importing image \"A\" (1/8)...",
      "Importing image \"b\" (2/8)...",
      "Importing image \"c\" (3/8)...",
      "Importing image \"D\" (4/8)...",
      "Importing image \"e\" (5/8)...",
      "Importing image \"f\" (6/8)...",
      "Importing image \"wrong\" (7/8)...",
      "Image \"wrong\" skipped: its raster 600 x 480 is not the passport's 640 x 480 (" +
          (dir / "in" / "wrong.jpg").string() + ")",
      "Importing image \"a\" (8/8)...",
      "Image \"a\" skipped: an image of that name is already in the project (" +
          (dir / "in2" / "a.JPG").string() + ")",
  };
  std::vector<std::string> messages = log.Messages();
  // The two extra messages are the closing line and the save. The test allows others between them,
  // so it checks the beginning, the line right after it and the last one.
  ASSERT_GE(messages.size(), expected.size() + 2);
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + expected.size()), expected);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the elapsed time open.
  EXPECT_EQ(messages[expected.size()].rfind("End importing images. Elapsed time: ", 0), 0u);
  EXPECT_EQ(messages.back(), "Project saved...");

  const auto starts = runner->Of(process::RecordingProgressRunner::Event::StartProgress);
  ASSERT_EQ(starts.size(), 1u);
  // The progress range counts skipped images too, so that it reaches its end: 8 steps for 6
  // imports.
  EXPECT_EQ(starts[0].value, 8);
  EXPECT_EQ(starts[0].caption, "Importing images");
  EXPECT_TRUE(starts[0].showRemaining);
  const auto steps = runner->StepTexts();
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps[3], "Importing image \"D\" (4/8)...");
  EXPECT_TRUE(
      prompt->Saw("2 images were skipped.\nPlease check file format and camera passport consistency or if "
                  "images are already "
                  "present"));
  EXPECT_EQ(doc->m_bBusy, 0);

  // Saved: the records come back from the file, and the counts reach the project information.
  CPixoltDoc reopened;
  // A second document reads the file just written, so records that existed only in memory would be
  // noticed.
  ASSERT_TRUE(reopened.OnOpenDocument((dir / "proj" / "proj.pxo").string()));
  EXPECT_EQ(reopened.m_arrImages.size(), 6u);
  std::map<std::string, std::string> info;
  project::ReadProjectInfo(reopened, info);
  EXPECT_EQ(info["Image imported"], "6");
}

TEST_F(ImportTest, AbortAfterTheSecondImageKeepsTwo) {
  std::vector<std::string> selection;
  selection.reserve(7);
  for (int i = 0; i < 7; ++i)
    selection.push_back(
        WritePhotograph(dir / "in" / ("p" + std::to_string(i) + ".jpg"), DrawPhotograph(640, 480, i)));
  auto doc = MakeProject(dir / "proj", IdealPassport(640, 480));
  ASSERT_TRUE(doc);
  // Steps count from 0, so 1 is the second image: p0 and p1 stay and p2 to p6 are never announced.
  // The prompt is given one scripted answer, true.
  runner->abortAtStep = 1;
  prompt->answers = {true};

  const project::AddImagesOutcome outcome = project::AddImagesToProject(*doc, selection, 4);
  EXPECT_TRUE(outcome.interrupted);
  // An interrupted import is still saved, which keeps the images finished before the abort.
  EXPECT_TRUE(outcome.saved);
  ASSERT_EQ(doc->m_arrImages.size(), 2u);
  EXPECT_EQ(doc->m_arrImages[1].GetName(), "p1");
  EXPECT_TRUE(prompt->Saw("Process interrupted"));
  EXPECT_EQ(runner->StepTexts().size(), 2u);
  // Both flags must be back at 0, or the document would still look busy or aborted to the next
  // command.
  EXPECT_EQ(doc->m_bBusy, 0);
  EXPECT_EQ(doc->m_bAbort, 0);
  // Copies made ahead for the images after the abort are gone again.
  for (int i = 2; i < 7; ++i) {
    EXPECT_FALSE(fs::exists(dir / "proj" / ("p" + std::to_string(i) + ".tif"))) << i;
    EXPECT_FALSE(fs::exists(dir / "proj" / ("p" + std::to_string(i) + ".exif"))) << i;
  }
  const std::vector<std::string> messages = log.Messages();
  ASSERT_GE(messages.size(), 4u);
  EXPECT_EQ(messages[messages.size() - 2], "Process canceled by user...");
  EXPECT_EQ(messages.back(), "Project saved...");
  CPixoltDoc reopened;
  ASSERT_TRUE(reopened.OnOpenDocument((dir / "proj" / "proj.pxo").string()));
  EXPECT_EQ(reopened.m_arrImages.size(), 2u);
}

TEST_F(ImportTest, FailedSaveIsShownOnceAndLogged) {
  auto doc = MakeProject(dir / "proj", IdealPassport(640, 480));
  ASSERT_TRUE(doc);
  fs::remove_all(dir / "proj");  // nowhere to save
  // Even an empty selection leads to a save, so the failure can be provoked without importing
  // anything.
  const project::AddImagesOutcome outcome = project::AddImagesToProject(*doc, {});
  EXPECT_FALSE(outcome.saved);
  const std::string error = "Unable to write \"" + doc->GetPathName() + "\": No such file or directory.";
  // Exactly one prompt entry is expected, with the same text as the last log line.
  ASSERT_EQ(prompt->log.size(), 1u);
  EXPECT_EQ(prompt->log[0].text, error);
  ASSERT_FALSE(log.Messages().empty());
  EXPECT_EQ(log.Messages().back(), error);
}

TEST_F(ImportTest, MicroProjectTakesTheRefinedFocalWithoutResampling) {
  CBCCCameraPassport passport = IdealPassport(640, 480);
  // The centre is at 320, so the picture would otherwise move by 30 columns.
  passport.m_dPPX = 350;  // would move the image in an ordinary project
  auto doc = MakeProject(dir / "proj", passport);
  ASSERT_TRUE(doc);
  doc->m_bMicroProject = 1;

  // An empty value keeps the passport's focal length.
  const std::string first = WritePhotograph(dir / "scan1" / "s1.jpg", DrawPhotograph(640, 480));
  // The refined focal length is read from an ini file beside the photograph, which is why the two
  // photographs lie in separate folders.
  support::Profile((dir / "scan1" / "zm_data.ini").string())
      .WriteString("QuilloMicro2Pixolt", "refined_c", "");
  ASSERT_TRUE(doc->AddImage(first));
  EXPECT_DOUBLE_EQ(doc->m_pPassport->m_dFocal, 8.0);

  const cv::Mat photo = DrawPhotograph(640, 480, 2);
  const std::string second = WritePhotograph(dir / "scan2" / "s2.jpg", photo);
  support::Profile((dir / "scan2" / "zm_data.ini").string())
      .WriteString("QuilloMicro2Pixolt", "refined_c", "8.125");
  ASSERT_TRUE(doc->AddImage(second));
  // The value replaces the 8.0 held by the document, in the passport and the ideal passport alike,
  // so it applies to the whole project and not just to this image.
  EXPECT_DOUBLE_EQ(doc->m_pPassport->m_dFocal, 8.125);
  EXPECT_DOUBLE_EQ(doc->m_pIdealPassport->m_dFocal, 8.125);
  EXPECT_LT(pixolt::test::MeanAbsDiff(ReadCopy(doc->m_arrImages[1].GetPath()), cv::imread(second)), 1.5);
}

TEST_F(ImportTest, SideFileIsWrittenForPhotographsWithExifOnly) {
  auto doc = MakeProject(dir / "proj", IdealPassport(640, 480));
  ASSERT_TRUE(doc);
  const std::string plain = WritePhotograph(dir / "in" / "plain.jpg", DrawPhotograph(640, 480));
  ASSERT_TRUE(doc->AddImage(plain));
  // The photograph is imported normally; the absence of EXIF data is no reason to skip it, it
  // merely leaves no side file.
  EXPECT_FALSE(fs::exists(dir / "proj" / "plain.exif"));
}

}  // namespace

namespace {

TEST_F(ImportTest, DatasetPhotographKeepsItsExifAndGetsItsOverviews) {
  const fs::path datasets = pixolt::test::SharedDatasetsDir();
  if (datasets.empty()) GTEST_SKIP() << "the shared datasets folder is not beside the checkout";
  // The raster has to equal that of the photograph, or AddImage would skip it.
  CBCCCameraPassport kodak = IdealPassport(2832, 2128);
  kodak.m_dFocal = 5.8;
  kodak.m_dPixelSize = 0.0019959;
  auto doc = MakeProject(dir / "proj", kodak);
  ASSERT_TRUE(doc);
  const CPixoltImage* image = doc->AddImage((datasets / "sceaux" / "100_7100.JPG").string());
  ASSERT_NE(image, nullptr);
  const std::string side = project::ExifSideFilePath(image->GetPath());
  EXPECT_EQ(project::ReadExifValue(side, "Camera Model"), "KODAK Z612 ZOOM DIGITAL CAMERA");
  EXPECT_EQ(project::ReadExifValue(side, "Resolution"), "2832 x 2128");
  EXPECT_EQ(project::ReadExifValue(side, "Focal Length"), "5.8 mm");
  geometry::GdalDatasetPtr copy = geometry::OpenGdalReadOnlyShared(image->GetPath());
  ASSERT_TRUE(copy);
  GDALRasterBand* band = copy->GetRasterBand(1);
  // Two reduced levels are expected: half size, 2832 / 2 = 1416 columns, and quarter size, 2128 /
  // 4 = 532 rows.
  ASSERT_EQ(band->GetOverviewCount(), 2);
  EXPECT_EQ(band->GetOverview(0)->GetXSize(), 1416);
  EXPECT_EQ(band->GetOverview(1)->GetYSize(), 532);
}

}  // namespace

}  // namespace pixolt
