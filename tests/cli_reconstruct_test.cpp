// Dense reconstruction end to end through the command line: a small synthesised block is
// oriented, reconstructed (against its true surface), exported in every headless format and read
// back (the smallest block whose pairs give models: 12 photographs of 800 x 600); the overwrite question, a
// missing project copy and the thread count are exercised.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "geometry/vtp_io.h"
#include "synth/synth.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::CommandResult;
using pixolt::test::ReadFile;
using pixolt::test::RunCli;
using pixolt::test::TempDir;

namespace {

// "name value" lines of dense-truth.
double Figure(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  std::string key;
  double value = -1.0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> key >> value && key == name) return value;
  }
  return -1.0;
}

long CountLines(const fs::path& file, int fields) {
  std::ifstream in(file);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    double v;
    int k = 0;
    while (s >> v) ++k;
    if (k != fields) return -1;
    ++n;
  }
  return n;
}

}  // namespace

TEST(CliReconstruct, SynthesisedBlockGivesAnAccurateCloudThatExportsAndRepeats) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  synth::Options o = synth::QuickOptions(synth::Layout::Nadir, (dir / "block").string(), 800, 600, 12);
  o.seed = 7;
  o.writeSurface = true;
  o.maxSurfacePoints = 100000;
  const synth::Result block = synth::Run(o);
  const fs::path passport = dir / "Synth Cam.cvc";
  fs::copy_file(block.passportPath, passport);
  ASSERT_EQ(RunCli({"new", (dir / "P").string(), "--passport", passport.string()}).exitCode, 0);
  const std::string project = (dir / "P" / "P.pxo").string();
  std::vector<std::string> add = {"add-images", project};
  for (const synth::ImageTruth& image : block.images)
    add.push_back((dir / "block" / "images" / image.name).string());
  ASSERT_EQ(RunCli(add).exitCode, 0);
  ASSERT_EQ(RunCli({"bundle", project}).exitCode, 0);

  const CommandResult run = RunCli({"--yes", "reconstruct", project, "--step", "5", "--threads", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3d points: "), std::string::npos);
  EXPECT_NE(run.out.find("Reconstruction process completed."), std::string::npos);
  const fs::path target = dir / "P" / "P_target.vtp";
  ASSERT_TRUE(fs::is_regular_file(target));
  EXPECT_TRUE(fs::is_regular_file(dir / "P" / "P_target_0.vtp"));
  EXPECT_FALSE(fs::is_empty(dir / "P" / "models"));
  EXPECT_FALSE(fs::is_empty(dir / "P" / "masks"));

  // Placed on the truth by the camera centres, the cloud lies on the true surface.
  const CommandResult truth = RunCli({"dense-truth", project, (dir / "block").string()});
  ASSERT_EQ(truth.exitCode, 0) << truth.err;
  EXPECT_LT(Figure(truth.out, "median_distance_gsd"), 1.0) << truth.out;
  EXPECT_GT(Figure(truth.out, "completeness"), 0.1) << truth.out;
  const long points = long(Figure(truth.out, "dense_points"));
  ASSERT_GT(points, 1000);

  // The same project with one pair at a time gives the same cloud.
  const std::string first = ReadFile(target);
  ASSERT_EQ(RunCli({"--yes", "reconstruct", project, "--step", "5", "--threads", "1"}).exitCode, 0);
  EXPECT_EQ(ReadFile(target), first);

  // Every headless format reads back with every point.
  for (const char* ext : {"vtp", "ply", "xyz", "xyzrgb"}) {
    const fs::path out = dir / (std::string("cloud.") + ext);
    const CommandResult e = RunCli({"export", project, out.string()});
    ASSERT_EQ(e.exitCode, 0) << ext << e.err;
    EXPECT_NE(e.out.find(std::to_string(points) + " points exported"), std::string::npos) << e.out;
  }
  geometry::VtpFileContent vtp;
  ASSERT_TRUE(geometry::ReadVtpPolyData((dir / "cloud.vtp").string(), vtp));
  EXPECT_EQ(vtp.polyData->GetNumberOfPoints(), points);
  auto ply = vtkSmartPointer<vtkPLYReader>::New();
  ply->SetFileName((dir / "cloud.ply").c_str());
  ply->Update();
  EXPECT_EQ(ply->GetOutput()->GetNumberOfPoints(), points);
  EXPECT_EQ(CountLines(dir / "cloud.xyz", 3), points);
  EXPECT_EQ(CountLines(dir / "cloud.xyzrgb", 6), points);
  // An unknown format or a folder that does not exist writes nothing.
  EXPECT_NE(RunCli({"export", project, (dir / "cloud.abc").string()}).exitCode, 0);
  EXPECT_NE(RunCli({"export", project, (dir / "none" / "cloud.xyz").string()}).exitCode, 0);
  EXPECT_FALSE(fs::exists(dir / "cloud.abc"));
  EXPECT_FALSE(fs::exists(dir / "none"));

  // Declining the overwrite question changes nothing.
  const CommandResult declined = RunCli({"--no", "reconstruct", project});
  EXPECT_NE(declined.exitCode, 0);
  EXPECT_NE((declined.out + declined.err).find("Some models are already reconstructed"), std::string::npos);
  EXPECT_EQ(ReadFile(target), first);

  // A master whose project copy is gone is skipped; the run still completes.
  fs::remove(dir / "P" / "img_0002.tif");
  const CommandResult skipped = RunCli({"--yes", "reconstruct", project, "--step", "5"});
  EXPECT_EQ(skipped.exitCode, 0) << skipped.out << skipped.err;
}

}  // namespace pixolt
