// Dense reconstruction end to end through the command line: a small synthesised block is
// oriented, reconstructed (against its true surface), exported in every headless format and read
// back (the smallest block whose pairs give models: 12 photographs of 800 x 600); the overwrite question, a
// missing project copy and the thread count are exercised.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <Eigen/Geometry>
#include <opencv2/imgcodecs.hpp>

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

// "name value" lines of dense-truth (not its sentences, which may start with the same word).
double Figure(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  std::string key, rest;
  double value = -1.0;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> key >> value && key == name && !(fields >> rest)) return value;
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

// Mean reprojection error, in pixels, of an exported COLMAP text model (PINHOLE camera): every
// track element of points3D.txt projected into its image against that image's 2D point.
double ColmapReprojectionError(const fs::path& sparse, int& images, long& observations) {
  std::ifstream cameras(sparse / "cameras.txt");
  std::string line, model;
  double f = 0, fy = 0, cx = 0, cy = 0;
  int id = 0, w = 0, h = 0;
  while (std::getline(cameras, line))
    if (!line.empty() && line[0] != '#')
      std::istringstream(line) >> id >> model >> w >> h >> f >> fy >> cx >> cy;
  EXPECT_EQ(model, "PINHOLE");
  struct Image {
    Eigen::Quaterniond q;
    Eigen::Vector3d t;
    std::vector<Eigen::Vector2d> points;
  };
  std::map<int, Image> byId;
  std::ifstream in(sparse / "images.txt");
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Image img;
    int camera = 0;
    std::string name;
    std::istringstream(line) >> id >> img.q.w() >> img.q.x() >> img.q.y() >> img.q.z() >> img.t.x() >>
        img.t.y() >> img.t.z() >> camera >> name;
    std::getline(in, line);
    std::istringstream pts(line);
    Eigen::Vector2d p;
    long point = 0;
    while (pts >> p.x() >> p.y() >> point) img.points.push_back(p);
    byId[id] = img;
  }
  images = int(byId.size());
  std::ifstream points(sparse / "points3D.txt");
  double sum = 0.0;
  observations = 0;
  while (std::getline(points, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    long pointId = 0;
    Eigen::Vector3d X;
    int r, g, b;
    double error;
    fields >> pointId >> X.x() >> X.y() >> X.z() >> r >> g >> b >> error;
    int image = 0, index = 0;
    while (fields >> image >> index) {
      const Image& img = byId.at(image);
      const Eigen::Vector3d c = img.q.toRotationMatrix() * X + img.t;
      if (c.z() <= 0) return 1e9;  // behind the camera: a wrong convention
      sum += (Eigen::Vector2d(f * c.x() / c.z() + cx, fy * c.y() / c.z() + cy) - img.points.at(index)).norm();
      ++observations;
    }
  }
  return observations ? sum / double(observations) : 1e9;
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

  // The orientation carried out as a COLMAP model: the tie points project onto their observations.
  const fs::path colmap = dir / "colmap";
  const CommandResult cams = RunCli({"export-cameras", project, colmap.string(), "--format", "colmap"});
  ASSERT_EQ(cams.exitCode, 0) << cams.out << cams.err;
  int images = 0;
  long observations = 0;
  EXPECT_LT(ColmapReprojectionError(colmap / "sparse", images, observations), 1.5);
  EXPECT_EQ(images, int(block.images.size()));
  EXPECT_GT(observations, 1000);
  const cv::Mat png = cv::imread((colmap / "images" / "img_0001.png").string());
  EXPECT_EQ(png.cols, 800);
  EXPECT_EQ(png.rows, 600);
  // A folder that cannot be made is reported and nothing is written.
  std::ofstream(dir / "file") << "x";
  EXPECT_NE(RunCli({"export-cameras", project, (dir / "file" / "colmap").string()}).exitCode, 0);

  const CommandResult run = RunCli({"--yes", "reconstruct", project, "--step", "5", "--threads", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3d points: "), std::string::npos);
  EXPECT_NE(run.out.find("Reconstruction process completed."), std::string::npos);
  const fs::path target = dir / "P" / "P_target.vtp";
  ASSERT_TRUE(fs::is_regular_file(target));
  EXPECT_TRUE(fs::is_regular_file(dir / "P" / "P_target_0.vtp"));
  EXPECT_FALSE(fs::is_empty(dir / "P" / "models"));
  EXPECT_FALSE(fs::is_empty(dir / "P" / "masks"));

  // Placed on the truth by the cameras (attitudes, then centres), the cloud lies on the true surface.
  const CommandResult truth = RunCli({"dense-truth", project, (dir / "block").string()});
  ASSERT_EQ(truth.exitCode, 0) << truth.err;
  EXPECT_LT(Figure(truth.out, "median_distance_gsd"), 1.0) << truth.out;
  EXPECT_GT(Figure(truth.out, "completeness"), 0.1) << truth.out;
  const long points = long(Figure(truth.out, "dense_points"));
  ASSERT_GT(points, 1000);
  // The samples it misses, one line of eight figures each.
  const fs::path missed = dir / "missed.txt";
  ASSERT_EQ(RunCli({"dense-truth", project, (dir / "block").string(), "--missed", missed.string()}).exitCode,
            0);
  EXPECT_EQ(CountLines(missed, 8),
            std::lround(Figure(truth.out, "truth_samples") * (1.0 - Figure(truth.out, "completeness"))));
  // Every dense point with its signed error, one line of seven figures each.
  const fs::path errors = dir / "errors.txt";
  ASSERT_EQ(RunCli({"dense-truth", project, (dir / "block").string(), "--errors", errors.string()}).exitCode,
            0);
  EXPECT_EQ(CountLines(errors, 7), points);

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
