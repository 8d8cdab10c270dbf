// Georeferencing end to end through the command line: a synthesised drone block is bundled, then
// `gcp` brings it into the control frame (from given and from automatic observations) and
// `scale` scales it to a known distance; the results are checked against the block's truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "geometry/multi_image_intersection.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "synth/options.h"
#include "synth/synth_test_util.h"
#include "testing/block_cache.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::CommandResult;
using pixolt::test::Contains;
using pixolt::test::ReadFile;
using pixolt::test::RunCli;
using pixolt::test::TempDir;

namespace {

// Each test works on its own copy of one bundled project of a 12-photograph block.
class CliGeorefTest : public ::testing::Test {
 protected:
  // Shared by SetUp and WorstCentre, so the origin used to compare with the truth is the one the
  // block was made with.
  static test::BlockRecipe Recipe() {
    test::BlockRecipe recipe;
    recipe.synth = synth::QuickOptions(synth::Layout::Nadir, "", 640, 480, 12);
    recipe.synth.seed = 5;
    // Large coordinates show whether the document takes an origin of its own; the first test
    // expects its x to exceed 400000.
    recipe.synth.origin = {500000.0, 4500000.0, 200.0};
    return recipe;
  }
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    block = test::CopyOfBlock(Recipe(), dir.path());
    // A fatal failure in SetUp keeps the test body from running on a project that is not there.
    ASSERT_TRUE(fs::exists(block.project));
  }

  std::string Project() const { return block.project.string(); }
  std::string Truth(const char* file) const { return (block.block / "truth" / file).string(); }

  // The scaled camera centres against the truth: the largest distance, metres.
  double WorstCentre(const CPixoltDoc& doc) const {
    const synth::test::TruthFiles files = synth::test::ReadTruth(block.block);
    const std::array<double, 3>& origin = Recipe().synth.origin;
    // The true centres are relative to the block's origin, the document's to m_ptOrigin. With
    // origins of 500000 and 499990 in x the shift is 10, so a true centre at 12 is compared at 22.
    const geometry::Point3 shift(geometry::Point3(origin[0], origin[1], origin[2]) - doc.m_ptOrigin);
    std::map<std::string, geometry::Point3> truth;
    for (const synth::test::CameraRecord& camera : files.cameras)
      truth[support::ToLower(support::FileTitle(camera.name))] = geometry::Point3(camera.centre + shift);
    double worst = 0.0;
    for (const CPixoltImage& img : doc.m_arrImages) {
      EXPECT_TRUE(img.m_pOrientationT) << img.GetName();
      // An ASSERT cannot be used in a function that returns a value, so a missing orientation
      // returns a distance far above the callers' limits.
      if (!img.m_pOrientationT) return 1e9;
      worst = std::max(worst, (img.m_pOrientationT->GetN() - truth.at(img.GetName())).norm());
    }
    return worst;
  }

  // Returns the first captured group as a number, so the pattern needs one pair of unescaped
  // parentheses. -1 means the text was not found, which a figure that is really 0 cannot be
  // confused with.
  static double Figure(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1.0;
    return std::stod(m[1]);
  }

  TempDir dir;
  test::BlockCopy block;
};

TEST_F(CliGeorefTest, GivenObservationsPutTheCamerasWhereTheTruthHasThem) {
  const CommandResult r = RunCli({"gcp", Project(), "--points", Truth("gcp.txt"), "--observations",
                                  Truth("gcp_pixels.txt"), "--check", "1,4"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Applied to the images; Mean GSD ")) << r.out;
  CPixoltDoc doc;
  // Opened only after the command has ended, so the checks see what was saved to disk.
  ASSERT_TRUE(doc.OnOpenDocument(Project()));
  EXPECT_GT(doc.m_ptOrigin.x(), 400000.0);  // the first import fixed the origin
  // The next limit is a multiple of this value and would be 0 if it were not set.
  EXPECT_GT(doc.m_dMeanGSD, 0.0);
  // The worst camera counts, not the mean: with a GSD of 0.05 m no centre may be more than 1 m
  // away.
  EXPECT_LT(WorstCentre(doc), 20 * doc.m_dMeanGSD) << r.out;
  // Takes the figure in parentheses, not the one before it: "horizontal RMS 0.021 (0.84 GSD)"
  // gives 0.84, so the limits do not depend on the flying height.
  const double horizontal = Figure(r.out, "horizontal RMS [0-9.]+ \\(([0-9.]+) GSD\\)");
  const double vertical = Figure(r.out, "vertical RMS [0-9.]+ \\(([0-9.]+) GSD\\)");
  EXPECT_GE(horizontal, 0.0) << r.out;
  EXPECT_LT(horizontal, 1.5) << r.out;
  EXPECT_LT(vertical, 2.5) << r.out;
  // The folder may be spelled either way, and on a case-sensitive file system these are two
  // different paths.
  EXPECT_TRUE(fs::is_regular_file(block.folder / "bundle" / "Site.atout") ||
              fs::is_regular_file(block.folder / "Bundle" / "Site.atout"));
}

TEST_F(CliGeorefTest, AutomaticCollimationFindsTheTruePixels) {
  const CommandResult r = RunCli(
      {"gcp", Project(), "--points", Truth("gcp.txt"), "--observations", Truth("gcp_pixels.txt"), "--auto"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const double share = Figure(r.out, "within 0.5 px \\(([0-9.]+) %\\)");
  // A missing line gives -1 and fails here too.
  EXPECT_GE(share, 90.0) << r.out;
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(Project()));
  EXPECT_LT(WorstCentre(doc), 20 * doc.m_dMeanGSD) << r.out;
}

TEST_F(CliGeorefTest, BadControlPointFilesChangeNothing) {
  const std::string before = ReadFile(Project());
  // Each text has one defect: a first row with three fields, a coordinate that is not a number,
  // point 1 on two rows, and two points where three are needed.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1,10,20\n2,11,21,3\n3,12,22,4\n", "missing columns"},
      {"1,10,20,3\n2,11,abc,3\n3,12,22,4\n", "is not a number"},
      {"1,10,20,3\n2,11,21,3\n1,12,22,4\n", "given twice"},
      {"1,10,20,3\n2,11,21,3\n", "at least 3"},
  };
  for (const auto& c : cases) {
    pixolt::test::WriteFile(dir / "bad.txt", c.text);
    const CommandResult r = RunCli({"gcp", Project(), "--points", (dir / "bad.txt").string(),
                                    "--observations", Truth("gcp_pixels.txt")});
    EXPECT_EQ(r.exitCode, 1) << c.text;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    // Compared with the bytes read before the first case, so a change made by any case shows up.
    EXPECT_EQ(ReadFile(Project()), before);
  }
}

// The distance between two known points is given to scale, then measured again by intersecting
// their image rays through the saved orientations.
TEST_F(CliGeorefTest, ScaleReproducesAKnownDistance) {
  // Points 1 and 3 of the truth, their distance in the control frame.
  std::map<int, geometry::Point3> ground;
  std::ifstream in(Truth("gcp.txt"));
  std::string line;
  while (std::getline(in, line)) {
    int id;
    double x, y, z;
    char comma;
    std::istringstream fields(line);
    // The char reads step over the commas: "1,10,20,3" gives id 1 and the point (10, 20, 3). A
    // line that does not begin with a number fails the read and is passed over.
    if (fields >> id >> comma >> x >> comma >> y >> comma >> z) ground[id] = geometry::Point3(x, y, z);
  }
  ASSERT_TRUE(ground.count(1) && ground.count(3));
  const double distance = (ground[1] - ground[3]).norm();
  char text[64];
  // Six decimals keep the rounding far below the tolerance of one part in a thousand used below.
  std::snprintf(text, sizeof text, "%.6f", distance);
  CommandResult r = RunCli(
      {"scale", Project(), "--ids", "1,3", "--observations", Truth("gcp_pixels.txt"), "--distance", text});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

  // The two points' rays through the scaled orientations (the document is closed again before
  // the next commands: an open document holds the project's lock).
  {
    CPixoltDoc doc;
    ASSERT_TRUE(doc.OnOpenDocument(Project()));
    std::map<std::string, const COrientation*> scaled;
    // These pointers are borrowed from the document and are valid only while it is open. An image
    // without a scaled orientation gives null, which is tested before a ray is added.
    for (const CPixoltImage& img : doc.m_arrImages) scaled[img.GetName()] = img.m_pOrientationT.get();
    std::map<int, std::vector<CImageObservation>> rays;
    std::ifstream pixels(Truth("gcp_pixels.txt"));
    while (std::getline(pixels, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A string read stops only at white space and would swallow the commas, so
      // "3,a.jpg,120.5,88" is first turned into four separate words.
      std::replace(line.begin(), line.end(), ',', ' ');
      std::istringstream fields(line);
      int id;
      std::string name;
      double u, v;
      if (!(fields >> id >> name >> u >> v)) continue;
      const auto o = scaled.find(support::ToLower(support::FileTitle(name)));
      if (o != scaled.end() && o->second) rays[id].push_back({o->second, geometry::Point2(u, v)});
    }
    geometry::Point3 p1, p3;
    ASSERT_TRUE(CMultiImageIntersection::IntersectObservations(rays[1], p1));
    ASSERT_TRUE(CMultiImageIntersection::IntersectObservations(rays[3], p3));
    // A distance is the same whatever the frame's origin and rotation, so this checks the scale
    // alone; for 100 m the tolerance is 0.1 m.
    EXPECT_NEAR((p1 - p3).norm(), distance, 0.001 * distance);
  }

  // Bad distances are refused and change nothing.
  const std::string before = ReadFile(Project());
  // The two points coincide, so no scale factor can turn their distance of 0 into 3.
  r = RunCli({"scale", Project(), "--p0", "0,0,0", "--p1", "0,0,0", "--distance", "3"});
  EXPECT_EQ(r.exitCode, 1);
  // Here the points are 1 apart and usable, which leaves the negative distance as the reason for
  // the refusal.
  r = RunCli({"scale", Project(), "--p0", "0,0,0", "--p1", "1,0,0", "--distance", "-3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "Invalid reference distance!")) << r.err;
  EXPECT_EQ(ReadFile(Project()), before);
}

}  // namespace

}  // namespace pixolt
