// Scale by pole and cleaning through the command line: a synthesised pole block is bundled and
// scaled with the ground point under its first camera and the true pole height; a target model
// is cleaned by a box and by a selection file.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "geometry/vtp_io.h"
#include "georef/pole_scale.h"
#include "georef/similarity.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "synth/options.h"
#include "synth/synth_test_util.h"
#include "testing/block_cache.h"
#include "testing/cli.h"
#include "testing/test_env.h"
#include "view3d/point_removal.h"
#include "view3d/view3d_test_fixture.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::CommandResult;
using pixolt::test::Contains;
using pixolt::test::ReadFile;
using pixolt::test::RunCli;
using pixolt::test::TempDir;

namespace {

// Drives scale-pole and clean on a private copy of a synthesised pole block, then reopens the
// written files to check the numbers. For scaling, the fixture works out where the ground under
// the first camera lies in the unscaled bundle frame and passes it as --ground, which should
// become the origin. For cleaning, a regular grid stands in as the target model, so the number of
// points a box removes can be counted by hand. Refused input must leave the project bytes or the
// version files as they were.
constexpr double kPole = 4.0;  // the synthesiser's pole height

class CliPoleCleanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    test::BlockRecipe recipe;
    recipe.synth = synth::QuickOptions(synth::Layout::Pole, "", 640, 480, 12);
    // The copy lies in this test's own folder, so the commands may rewrite the project.
    block = test::CopyOfBlock(recipe, dir.path());
    ASSERT_TRUE(fs::exists(block.project));
  }
  std::string Project() const { return block.project.string(); }

  // The truth's ground point under the first camera, in the bundle frame ("X,Y,Z").
  std::string GroundUnderFirstCamera() {
    const synth::test::TruthFiles truth = synth::test::ReadTruth(block.block);
    CPixoltDoc doc;
    EXPECT_TRUE(doc.OnOpenDocument(Project()));
    std::vector<geometry::Point3> from, to;
    // Walking the true cameras on the outside keeps both lists in truth order and paired by index,
    // as the fit needs. Names are compared without extension or case.
    for (const synth::test::CameraRecord& camera : truth.cameras)
      for (const CPixoltImage& img : doc.m_arrImages)
        if (img.m_bOriented && img.m_pOrientation &&
            support::ToLower(support::FileTitle(camera.name)) == support::ToLower(img.GetName())) {
          from.push_back(camera.centre);
          to.push_back(img.m_pOrientation->GetN());
        }
    const auto similarity = georef::FitSimilarity(from, to);
    // ASSERT cannot be used in a function that returns a value, hence the expectation followed by
    // an early return.
    EXPECT_TRUE(similarity.has_value());
    if (!similarity) return "";
    // The point is taken kPole below the first matched camera in the truth frame, where Z is up,
    // and then carried into the bundle frame. The homogeneous 1 makes the translation take part.
    const Eigen::Vector4d g = *similarity * (from.front() - geometry::Vector3(0, 0, kPole)).homogeneous();
    return std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.z());
  }

  TempDir dir;
  test::BlockCopy block;
};

TEST_F(CliPoleCleanTest, ScalingByThePoleHeightPutsTheCamerasAtThatHeight) {
  // Must be computed before scaling, because the point is expressed in the current bundle frame.
  const std::string ground = GroundUnderFirstCamera();
  const std::string before = ReadFile(Project());
  // Bad input first: a message and no change.
  const struct {
    // One case has a zero height with a good point, the other a good height with only two
    // coordinates, so each message has a single cause.
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--ground", ground, "--pole", "0"}, "Please insert the pole height"},
      {{"--ground", "1,2", "--pole", "4"}, "--ground takes X,Y,Z"},
  };
  for (const auto& c : bad) {
    std::vector<std::string> args = {"scale-pole", Project()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    EXPECT_EQ(ReadFile(Project()), before);
  }

  const CommandResult r = RunCli({"scale-pole", Project(), "--ground", ground, "--pole", "4"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Applied to the images; Mean GSD")) << r.out;
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(Project()));
  int cameras = 0;
  for (const CPixoltImage& img : doc.m_arrImages) {
    if (!img.m_bOriented) continue;
    ++cameras;
    // Heights are read from the transformed orientation, not the bundle one. The tolerance is one
    // percent, 0.04 for a pole of 4.
    EXPECT_NEAR(img.m_pOrientationT->GetN().z(), kPole, 0.01 * kPole) << img.GetName();
  }
  // Guards against the loop passing with few or no oriented images; the block has 12.
  EXPECT_GE(cameras, 10);
  EXPECT_GT(doc.m_dMeanGSD, 0.0);
  // The camera on the ground point stands at the pole height above it (the origin).
  const synth::test::TruthFiles truth = synth::test::ReadTruth(block.block);
  // The distance check below holds only for the camera above the ground point, so the first image
  // is confirmed to be that camera.
  const CPixoltImage& first = doc.m_arrImages.front();
  EXPECT_EQ(support::ToLower(support::FileTitle(truth.cameras.front().name)),
            support::ToLower(first.GetName()));
  // With the ground point as origin, a length near 4 together with a height near 4 also keeps X
  // and Y small.
  EXPECT_NEAR(first.m_pOrientationT->GetN().norm(), kPole, 0.01 * kPole);
}

TEST_F(CliPoleCleanTest, CleaningByABoxWritesTheNextVersionAndRefusesAStaleSelection) {
  CPixoltDoc doc;
  ASSERT_TRUE(doc.OnOpenDocument(Project()));
  const std::string target = doc.GetTargetModelPath();
  doc.OnCloseDocument();
  // 20 x 20 points over 10 x 10 m.
  ASSERT_TRUE(pixolt::test::WriteCloud(pixolt::test::MakeGridCloud(20, 0, 1), target));

  // The box is given as minimum corner, then maximum corner. Y runs past the grid, so X alone
  // decides: five columns of 20 points make 100.
  CommandResult r = RunCli({"clean", Project(), "--box", "-1,-1,-1,2.5,20,5"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Version 0: 400 points")) << r.out;
  // Columns at x = 0, 0.53, 1.05, 1.58, 2.1: five of twenty.
  EXPECT_TRUE(Contains(r.out, "Removed 100 points, kept 300: version 1")) << r.out;
  geometry::VtpFileContent v1;
  ASSERT_TRUE(geometry::ReadVtpPolyData(view3d::VersionModelPath(target, 1), v1));
  EXPECT_EQ(v1.polyData->GetNumberOfPoints(), 300);
  // Bounds start with the smallest X; the first column kept is at 5 * 10 / 19 = 2.63.
  EXPECT_GT(v1.polyData->GetBounds()[0], 2.5);

  // The selection of version 0 does not fit version 1.
  r = RunCli({"clean", Project(), "--selection", view3d::SelectionFilePath(target, 0)});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(Contains(r.err, "another model or version")) << r.err;
  EXPECT_FALSE(fs::exists(view3d::VersionModelPath(target, 2)));

  // A box that meets no points is a success, unlike a malformed one, but neither may write version
  // 2.
  r = RunCli({"clean", Project(), "--box", "100,100,100,101,101,101"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, "nothing changed")) << r.out;
  r = RunCli({"clean", Project(), "--box", "1,2,3"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(Contains(r.err, "--box takes")) << r.err;
  EXPECT_FALSE(fs::exists(view3d::VersionModelPath(target, 2)));
  // Cleaning leaves the target model itself at 400 points. A failed read gives -1, so it cannot
  // pass.
  EXPECT_NEAR(geometry::ReadVtpPolyData(target, v1) ? v1.polyData->GetNumberOfPoints() : -1, 400, 0);
}

}  // namespace

}  // namespace pixolt
