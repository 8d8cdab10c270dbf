// Orientation end to end through the command line: a synthesised block and the real sceaux
// photographs go through new, add-images and bundle; the demo runs to its end.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include <Eigen/Geometry>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "project/pixolt_doc.h"
#include "synth/synth.h"
#include "synth/truth_files.h"
#include "testing/cli.h"
#include "testing/run_command.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::CommandResult;
using pixolt::test::Contains;
using pixolt::test::ReadFile;
using pixolt::test::RunCli;
using pixolt::test::RunCommand;
using pixolt::test::TempDir;

namespace {

// Every file below a folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keys are paths relative to the folder, so two snapshots can be compared name by name. Folders
  // themselves are not recorded, and all contents are held in memory, which suits a small project.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  return files;
}

// A 12-photograph drone block at 640 x 480 with the default camera's field of view.
synth::Result SynthesiseBlock(const fs::path& folder) {
  synth::Options o = synth::QuickOptions(synth::Layout::Nadir, folder.string(), 640, 480, 12);
  o.seed = 11;
  return synth::Run(o);
}

// The bundled project is reopened from disk and its camera centres are fitted to the truth before
// they are compared. The folder it leaves is then the starting state for the declined second run,
// so the order of the two halves matters.
TEST(CliBundle, SynthesisedBlockIsOrientedAsTheTruthAndASecondRunDeclinedChangesNothing) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  const synth::Result block = SynthesiseBlock(dir / "block");
  const fs::path passport = dir / "Synth Cam.cvc";
  fs::copy_file(block.passportPath, passport);

  CommandResult r = RunCli({"new", (dir / "Site").string(), "--passport", passport.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path folder = dir / "Site";
  const std::string project = (folder / "Site.pxo").string();
  std::vector<std::string> args = {"add-images", project};
  for (const synth::ImageTruth& image : block.images)
    args.push_back((dir / "block" / "images" / image.name).string());
  r = RunCli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  r = RunCli({"bundle", project});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* line : {"Short report:", "  12 images processed", "  Find feature: ", "  Match feature: ",
                           "  Tie Points: ", "  Bundle: ", "  Bundled images: 12", "  Process Time "})
    EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
  for (const char* file : {"Site.bro", "Site.iml", "Site.vtp", "bundle/Site.eo"})
    EXPECT_TRUE(fs::is_regular_file(folder / file)) << file;

  // The project as saved: every image oriented, the centres those of the truth up to a
  // similarity (the bundle has a frame and scale of its own).
  std::map<std::string, COrientation> truth =
      synth::CamerasByTitle(synth::ReadCamerasFile((dir / "block" / "truth" / "cameras.txt").string()));
  // The matrices below have exactly 12 columns, one for each camera, so both the truth and the
  // project must hold 12 entries before they are filled.
  ASSERT_EQ(truth.size(), 12u);
  // Column i of both matrices belongs to the same image; the fit below takes the columns as
  // matching pairs and would be meaningless in any other order.
  Eigen::Matrix3Xd bundled(3, 12), expected(3, 12);
  {
    // The document lives only inside this block: while open it holds the project's lock, which has
    // to be released before the bundle command runs again.
    CPixoltDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(project));
    ASSERT_EQ(doc.m_arrImages.size(), 12u);
    for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
      const CPixoltImage& image = doc.m_arrImages[i];
      // The flag and the pointer are both required, since the pointer is dereferenced a few lines
      // down to get the centre.
      ASSERT_TRUE(image.m_bOriented && image.m_pOrientation) << image.GetName();
      EXPECT_TRUE(fs::is_regular_file(folder / (image.GetName() + ".est"))) << image.GetName();
      // Checked before the lookup by operator[], which would otherwise insert a default
      // orientation for an unknown title and compare against that.
      ASSERT_TRUE(truth.count(image.GetName())) << image.GetName();
      bundled.col(static_cast<Eigen::Index>(i)) = image.m_pOrientation->GetN();
      expected.col(static_cast<Eigen::Index>(i)) = truth[image.GetName()].GetN();
    }
  }
  // Least-squares rotation, translation and, because of the last argument, one common scale that
  // bring the bundled centres onto the true ones. What is left after this fit is the error in the
  // block's shape.
  const Eigen::Matrix4d similarity = Eigen::umeyama(bundled, expected, true);
  double extent = 0.0, sum = 0.0;
  for (int i = 0; i < 12; ++i) {
    // The centre gets a fourth coordinate of 1 so that the 4 x 4 matrix can also translate it; the
    // last row is 0 0 0 1, so the first three values need no division.
    sum += ((similarity * bundled.col(i).homogeneous()).head<3>() - expected.col(i)).squaredNorm();
    // The extent is the largest distance between two true centres. It gives the error limit a size
    // to be relative to.
    for (int j = 0; j < 12; ++j) extent = std::max(extent, (expected.col(i) - expected.col(j)).norm());
  }
  const double rms = std::sqrt(sum / 12);
  // Were the true centres all in nearly one place, a limit relative to the extent would say
  // little, so the block must first be shown to have a real size.
  EXPECT_GT(extent, 10.0);
  // For an extent of 50 m the RMS has to stay below 0.002 * 50 = 0.1 m.
  EXPECT_LT(rms, 0.002 * extent) << "rms " << rms << " m over " << extent << " m";

  // Bundling again, answered No: nothing is run and no file changes (the open only adds its line
  // to the project log).
  const std::string log = "Site.log";
  // Taken after the document above is closed and just before the declined run, so that only this
  // run can account for a difference.
  std::map<std::string, std::string> before = Snapshot(folder);
  r = RunCli({"--no", "bundle", project});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "This dataset was already bundled.\nDo you want to bundle it again? [no]"))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "Bundle not done")) << r.err;
  EXPECT_FALSE(Contains(r.out, "Short report:")) << r.out;
  std::map<std::string, std::string> after = Snapshot(folder);
  // A log missing from the first snapshot would read as an empty string, and the prefix comparison
  // below would then pass without proving anything.
  ASSERT_TRUE(before.count(log) && after.count(log));
  // The log may only grow at its end: if it had 500 bytes before, the first 500 bytes afterwards
  // must be the same ones.
  EXPECT_EQ(after[log].substr(0, before[log].size()), before[log]);
  before.erase(log);
  after.erase(log);
  ASSERT_EQ(before.size(), after.size());
  // The comparison sits inside EXPECT_TRUE so that a failure prints the file's name and not its
  // bytes.
  for (const auto& [name, bytes] : before) EXPECT_TRUE(after[name] == bytes) << name << " changed";
}

TEST(CliBundle, DatasetSceauxPhotographsAreAllBundled) {
  const fs::path datasets = pixolt::test::SharedDatasetsDir();
  // The photographs are not part of the checkout, so the test is skipped, not failed, where they
  // are absent.
  if (datasets.empty()) GTEST_SKIP() << "../shared/datasets is not beside the checkout";
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  // The calibrated camera of the photographs.
  const fs::path passport = dir / "kodak-z612.cvc";
  // The values agree with one another: c / ps = 5.8 / 0.00199595 = 2905.88, which is cx and cy,
  // and ppx and ppy are half of w and h, 2832 / 2 = 1416 and 2128 / 2 = 1064. Change them
  // together.
  pixolt::test::WriteFile(passport,
                          "v                103\n"
                          "camera name      KODAK Z612\n"
                          "camera s/n       \n"
                          "nominal c        6\n"
                          "lens s/n         \n"
                          "date             01012026\n"
                          "generated by     4\n"
                          "w                2832\n"
                          "h                2128\n"
                          "ps               0.00199595\n"
                          "cx               2905.88\n"
                          "cy               2905.88\n"
                          "c                5.8\n"
                          "ppx              1416\n"
                          "ppy              1064\n"
                          "k1               0\nk2               0\nk3               0\n"
                          "t1               0\nt2               0\n");
  CommandResult r = RunCli({"new", (dir / "Sceaux").string(), "--passport", passport.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string project = (dir / "Sceaux" / "Sceaux.pxo").string();
  std::vector<std::string> args = {"add-images", project};
  // Both ends are included, which makes 11 photographs; the counts expected below depend on it.
  for (int i = 7100; i <= 7110; ++i)
    args.push_back((datasets / "sceaux" / ("100_" + std::to_string(i) + ".JPG")).string());
  r = RunCli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(Contains(r.out, "11 images imported, 0 skipped")) << r.out;

  r = RunCli({"bundle", project});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "  11 images processed")) << r.out;
  EXPECT_TRUE(Contains(r.out, "  Bundled images: 11")) << r.out;
  // Asks the project itself how many images are bundled, independently of the report that bundle
  // printed.
  r = RunCli({"info", project});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "Images: 11 (11 bundled)")) << r.out;
}

TEST(CliBundle, DemoRunsToItsEndWithItsOwnSettings) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  const fs::path out = dir / "demo";
  // The picture needs X: a virtual display when the test has none.
  const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
  const bool xvfb = !display && ::access("/usr/bin/xvfb-run", X_OK) == 0;
  // The program's path is given explicitly, and RunCommand is used in place of RunCli, so that a
  // wrapper can be put in front of it.
  std::vector<std::string> args = {PIXOLT_CLI_PATH, "demo", out.string()};
  // With -a the wrapper looks for a free server number, so parallel runs do not collide. The text
  // after -s is one argument holding the server's options; -noreset keeps the server from starting
  // over when its last client leaves.
  if (xvfb) args.insert(args.begin(), {"/usr/bin/xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset"});
  const CommandResult r = RunCommand(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  EXPECT_TRUE(fs::is_regular_file(out / "Demo" / "Demo.pxo"));
  EXPECT_TRUE(fs::is_regular_file(out / "Demo" / "bundle" / "Demo.eo"));
  const fs::path report = out / "Demo" / "bundle" / "Demo.atout_t";
  ASSERT_TRUE(fs::is_regular_file(report));
  EXPECT_TRUE(Contains(ReadFile(report), "Bundle Adjustment Output Report"));
  EXPECT_TRUE(Contains(r.out, "  Bundled images: 12")) << r.out;
  // The adjustment with control points puts the cameras where the truth has them.
  const std::size_t at = r.out.find("Camera centres against the truth: RMS ");
  ASSERT_NE(at, std::string::npos) << r.out;
  double rms = -1.0, extent = -1.0;
  // Both numbers must be read, hence the 2. A line with RMS 0.02 and a block of 60 m gives rms =
  // 0.02 and extent = 60, and the limit below becomes 0.005 * 60 = 0.3 m.
  ASSERT_EQ(std::sscanf(r.out.c_str() + at,
                        "Camera centres against the truth: RMS %lf m over a block of %lf m", &rms, &extent),
            2);
  EXPECT_GT(extent, 10.0);
  EXPECT_LT(rms, 0.005 * extent);

  // Settings and passport archive of its own: the user's (here the test's) are left alone.
  EXPECT_TRUE(fs::is_regular_file(out / "appdata" / "CameraPassports" / "pixolt synth.cvc"));
  // The path is built directly from getenv, so PIXOLT_DATA_DIR has to be set by the time this line
  // runs.
  EXPECT_FALSE(fs::exists(fs::path(std::getenv("PIXOLT_DATA_DIR")) / "CameraPassports" / "pixolt synth.cvc"));

  const fs::path picture = out / "Demo" / "top.png";
  if (display || xvfb) {
    const cv::Mat image = cv::imread(picture.string());
    ASSERT_FALSE(image.empty()) << r.out;
    EXPECT_EQ(image.cols, 1280);
    EXPECT_EQ(image.rows, 960);
    cv::Scalar mean, deviation;
    cv::meanStdDev(image, mean, deviation);
    // A picture of one single colour has a deviation of 0 in each channel, so the sum over the
    // three channels shows whether anything was drawn.
    EXPECT_GT(deviation[0] + deviation[1] + deviation[2], 5.0) << "a blank picture";
  } else {
    // Without a display the demo still succeeds, as its exit code showed above, but it must say
    // that the picture is left out and write none.
    EXPECT_TRUE(Contains(r.out, "No X display: the picture is skipped")) << r.out;
    EXPECT_FALSE(fs::exists(picture));
  }

  // A folder with a project of the same name that the demo did not make is refused, untouched.
  const fs::path other = dir / "other";
  pixolt::test::WriteFile(other / "Demo" / "mine.txt", "keep");
  const CommandResult refused = RunCli({"demo", other.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(Contains(refused.err, "was not made by the demo")) << refused.err;
  EXPECT_EQ(ReadFile(other / "Demo" / "mine.txt"), "keep");
  // The refusal must come before the demo leaves a file of its own in the folder.
  EXPECT_FALSE(fs::exists(other / "demo-info.txt"));
}

}  // namespace

}  // namespace pixolt
