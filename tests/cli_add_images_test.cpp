// pixolt-cli add-images end to end: a new project on a synthesised camera, photographs added
// with the same import as the desktop program, the skip summary printed.

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgcodecs.hpp>

#include "synth/synth.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::RunCli;
using pixolt::test::TempDir;

namespace {

// Three photographs of the right size and one of the wrong size go in together, then the same
// three again, so both a partial and a complete skip are covered.
TEST(CliAddImages, ImportsPrintsTheSkipSummaryAndSaves) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  synth::Options o = synth::QuickOptions(synth::Layout::Nadir, (dir / "scene").string(), 640, 480, 3);
  o.distortion = {-0.05, 0.01, 0.0, 0.0, 0.0};
  const synth::Result scene = synth::Run(o);
  const fs::path passport = dir / "Synth Cam.cvc";
  fs::copy_file(scene.passportPath, passport);

  auto r = RunCli({"new", (dir / "Site").string(), "--passport", passport.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string project = (dir / "Site" / "Site.pxo").string();

  std::vector<std::string> args = {"add-images", project};
  for (int i = 0; i < 3; ++i) args.push_back((dir / "scene" / "images" / synth::ImageName(i)).string());
  const fs::path wrong = dir / "other" / "wrong.jpg";
  fs::create_directories(wrong.parent_path());
  // cv::Mat takes rows before columns, so this picture is 600 x 480: only its width differs from
  // the camera's 640 x 480.
  ASSERT_TRUE(cv::imwrite(wrong.string(), cv::Mat(480, 600, CV_8UC3, cv::Scalar(1, 2, 3))));
  args.push_back(wrong.string());
  r = RunCli(args);
  // One skipped picture does not fail the command as long as others are imported.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("3 images imported, 1 skipped; the project has 3 images"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Image \"wrong\" skipped"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Project saved..."), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("1 images were skipped."), std::string::npos) << r.err;
  // Each imported photograph leaves a .tif and an .exif named by its title, here img_0000 to
  // img_0002; the skipped one is not looked for.
  for (int i = 0; i < 3; ++i) {
    const std::string title = "img_000" + std::to_string(i);
    EXPECT_TRUE(fs::exists(dir / "Site" / (title + ".tif"))) << title;
    EXPECT_TRUE(fs::exists(dir / "Site" / (title + ".exif"))) << title;
  }

  // Adding the same photographs again skips them all, which fails the command; the project
  // keeps its three images.
  args.pop_back();
  r = RunCli(args);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("No image imported"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("0 images imported, 3 skipped; the project has 3 images"), std::string::npos) << r.out;
  // The count is asked of the project by a separate command, so it does not rest on the summary
  // add-images printed.
  r = RunCli({"info", project});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Images: 3"), std::string::npos) << r.out;

  // The picture exists but the project does not, so the missing project alone is enough to fail
  // the command.
  r = RunCli({"add-images", (dir / "nowhere.pxo").string(), wrong.string()});
  EXPECT_EQ(r.exitCode, 1);
}

}  // namespace

}  // namespace pixolt
