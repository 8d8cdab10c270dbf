/*
 * Runs ReadSynthControlPoints and georef::BundleToControlSimilarity against a small project built
 * in memory. The fixture makes a fresh document and temporary folder for each test. The reader's
 * tests write a truth folder there and check either the points that come back or the refusal. The
 * similarity test writes no files: it projects known points through the same images and expects
 * the transform that made their ground coordinates.
 */
#include "cli/synth_control_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <Eigen/Geometry>

#include "cli/cli_common.h"
#include "georef/similarity.h"
#include "passport/camera_passport.h"
#include "project/pixolt_doc.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

using pixolt::test::TempDir;
using pixolt::test::WriteFile;

// A project of three 800 x 600 images looking down from 40 m, 10 m apart along x.
class SynthControlPointsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CCVCCameraPassport passport;
    passport.m_nWidth = 800;
    passport.m_nHeight = 600;
    passport.m_dPixelSize = 0.01;
    passport.m_dFocal = 8.0;
    passport.m_dPPX = 400.0;
    // In the centre of 800 x 600, as the reader demands; the refusal test later moves this value
    // alone.
    passport.m_dPPY = 300.0;
    doc.m_pPassport = passport.Clone();
    doc.m_pIdealPassport = passport.Clone();
    for (int i = 0; i < 3; ++i) {
      CPixoltImage& image = doc.m_arrImages.emplace_back(&doc, "/p/img_000" + std::to_string(i) + ".tif");
      image.m_pOrientation = std::make_unique<COrientation>();
      // The focal length is in pixels here: 8.0 / 0.01 = 800, so orientation and passport describe
      // the same camera.
      image.m_pOrientation->SetInterior(800, 600, 800.0, 400.0, 300.0);
      image.m_pOrientation->SetN(geometry::Point3(10.0 * i, 0.0, 40.0));
      image.m_bOriented = 1;
    }
  }

  // Writes the block's two files; the pixel file names the photographs as the synthesiser does.
  void WriteBlock(const std::string& ground, const std::string& pixels) {
    WriteFile(dir / "truth" / "gcp.txt", ground);
    WriteFile(dir / "truth" / "gcp_pixels.txt", pixels);
  }

  TempDir dir;
  CPixoltDoc doc;
};

TEST_F(SynthControlPointsTest, ObservationsComeInTheProjectImagesCentredFrame) {
  // The ground text mixes a CRLF ending, an empty line and a comment, all of which the reader must
  // get past without losing point 2.
  WriteBlock("1,100.5,200.25,-3\r\n\n# comment\n2,1,2,3\n",
             "# ID,image,column,row\n1,IMG_0000.jpg,410.5,290\n1,IMG_0002.JPG,0,600\n"
             "1,IMG_0007.jpg,5,5\n2,IMG_0001.jpg,400,300\n");
  const CGCPCollExMap points = cli::ReadSynthControlPoints(dir.str(), doc);
  ASSERT_EQ(points.size(), 2u);
  const CGCPCollEx& first = points.at(1);
  EXPECT_EQ(first.ptGround, geometry::Point3(100.5, 200.25, -3));
  EXPECT_EQ(first.tiePoint.nId, 1);
  EXPECT_EQ(first.bUsed, 1);
  // The photograph that is not in the project is left out.
  ASSERT_EQ(first.tiePoint.arrColl.size(), 2u);
  EXPECT_EQ(first.tiePoint.arrColl[0].nImage, 0);
  // Column 410.5 - 400 = 10.5. The row is flipped because y points up in the centred frame: 300 -
  // 290 = 10.
  EXPECT_DOUBLE_EQ(first.tiePoint.arrColl[0].x, 10.5);
  EXPECT_DOUBLE_EQ(first.tiePoint.arrColl[0].y, 10.0);
  // IMG_0002.JPG matches img_0002.tif: neither case nor extension counts. The lower left corner
  // (0, 600) becomes (-400, -300).
  EXPECT_EQ(first.tiePoint.arrColl[1].nImage, 2);
  EXPECT_DOUBLE_EQ(first.tiePoint.arrColl[1].x, -400.0);
  EXPECT_DOUBLE_EQ(first.tiePoint.arrColl[1].y, -300.0);
  ASSERT_EQ(points.at(2).tiePoint.arrColl.size(), 1u);
  EXPECT_EQ(points.at(2).tiePoint.arrColl[0].nImage, 1);
}

TEST_F(SynthControlPointsTest, MalformedFilesAndResampledCopiesAreRefused) {
  const struct {
    const char* what;
    const char* ground;
    const char* pixels;
  } cases[] = {
      {"three fields", "1,2,3\n", ""},
      {"not a number", "1,2,x,3\n", ""},
      {"an id twice", "1,2,3,4\n1,5,6,7\n", ""},
      {"pixel of an unknown point", "1,2,3,4\n", "2,IMG_0000.jpg,1,2\n"},
      {"pixel without row", "1,2,3,4\n", "1,IMG_0000.jpg,1\n"},
  };
  for (const auto& c : cases) {
    // Each case replaces both files, so its own defect is the only reason to throw.
    WriteBlock(c.ground, c.pixels);
    EXPECT_THROW(cli::ReadSynthControlPoints(dir.str(), doc), cli::CommandError) << c.what;
  }
  EXPECT_THROW(cli::ReadSynthControlPoints((dir / "nowhere").string(), doc), cli::CommandError);

  // The same block is first read with success, which leaves the shifted principal point as the
  // only cause of the throw that follows.
  WriteBlock("1,2,3,4\n", "1,IMG_0000.jpg,1,2\n");
  EXPECT_NO_THROW(cli::ReadSynthControlPoints(dir.str(), doc));
  doc.m_pPassport->m_dPPX = 403.0;  // the import moves the principal point to the centre
  EXPECT_THROW(cli::ReadSynthControlPoints(dir.str(), doc), cli::CommandError);
}

TEST_F(SynthControlPointsTest, SimilarityTakesTheBundleFrameIntoTheControlFrame) {
  // Control frame = 2.5 R(30 degrees about z) bundle + t; ground = control frame + origin.
  Eigen::Matrix4d truth = Eigen::Matrix4d::Identity();
  truth.topLeftCorner<3, 3>() =
      2.5 * Eigen::AngleAxisd(M_PI / 6, Eigen::Vector3d::UnitZ()).toRotationMatrix();
  truth.topRightCorner<3, 1>() = Eigen::Vector3d(10, -20, 5);
  // Set before the lambda below runs, since it adds the origin to every ground point. The fit must
  // take it off again, because truth holds only t.
  doc.m_ptOrigin = geometry::Point3(1000, 2000, 100);
  // Points of the bundle frame seen by every image.
  auto controlPoints = [&](const std::vector<geometry::Point3>& field) {
    CGCPCollExMap points;
    for (std::size_t k = 0; k < field.size(); ++k) {
      CGCPCollEx& cp = points[static_cast<int>(k)];
      cp.bUsed = 1;
      // For example (0, -5, 0) turns and scales to (6.25, -10.83, 0), t makes it (16.25, -30.83,
      // 5) and the origin (1016.25, 1969.17, 105).
      cp.ptGround = geometry::Point3((truth * field[k].homogeneous()).head<3>() + doc.m_ptOrigin);
      for (int i = 0; i < 3; ++i) {
        geometry::Point2 fid;
        // A point that fails to project would leave fid without a usable value, so the projection
        // itself is checked.
        EXPECT_TRUE(doc.m_arrImages[static_cast<std::size_t>(i)].m_pOrientation->Pt3dToFid(field[k], fid));
        cp.tiePoint.arrColl.push_back({i, -1, fid.x(), fid.y()});
      }
    }
    return points;
  };

  CGCPCollExMap points = controlPoints({{0, -5, 0}, {15, 4, 1}, {22, -8, -2}, {8, 6, 0.5}});
  int fitted = 0;
  const std::optional<Eigen::Matrix4d> found = georef::BundleToControlSimilarity(points, doc, &fitted);
  ASSERT_TRUE(found);
  EXPECT_EQ(fitted, 4);
  // The norm runs over the whole 4 x 4 difference, so one bound covers scale, rotation and
  // translation.
  EXPECT_LT((*found - truth).norm(), 1e-6) << *found;

  // Points that are not used or seen once take no part: two are not enough.
  points[2].bUsed = 0;
  // A single observation fixes only a ray, not a position in space. With point 2 unused as well,
  // points 0 and 1 remain.
  points[3].tiePoint.arrColl.resize(1);
  EXPECT_FALSE(georef::BundleToControlSimilarity(points, doc, &fitted));
  EXPECT_EQ(fitted, 2);

  // Three on one line leave the rotation about it open.
  points = controlPoints({{0, -5, 0}, {10, -5, 0}, {20, -5, 0}});
  EXPECT_FALSE(georef::BundleToControlSimilarity(points, doc, &fitted));
  // All three points count as fitted even though no transform comes back, so the count alone does
  // not tell success.
  EXPECT_EQ(fitted, 3);
}

}  // namespace

}  // namespace pixolt
