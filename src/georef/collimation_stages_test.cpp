// The collimation and its stages on a small oriented block whose bundle lives in a frame of its
// own: control frame = 2.5 R(30 degrees about z) bundle + t, ground = control frame + origin.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "geometry/ucs.h"
#include "georef/apply_stage.h"
#include "georef/collimation.h"
#include "georef/evaluate_stage.h"
#include "orientation/bundle_test_block.h"
#include "project/bundle_orientations.h"
#include "support/profile_keys.h"

namespace pixolt {

namespace georef {
namespace {

namespace fs = std::filesystem;
using orientation::test::TestBlock;

class CollimationStagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.topLeftCorner<3, 3>() = 2.5 * Eigen::AngleAxisd(M_PI / 6, Eigen::Vector3d::UnitZ()).toRotationMatrix();
    m.topRightCorner<3, 1>() = Eigen::Vector3d(10, 20, 5);
    frame = CUCS::FromTransform("", m);
    geometry::BundleResult result = block.TrueResult();
    std::vector<COrientation> model = block.cameras;
    ASSERT_TRUE(frame.WCSToUCS(model));
    for (std::size_t c = 0; c < model.size(); ++c) {
      result.cameras[c].R = model[c].GetRotMat().Transposed();
      result.cameras[c].position = model[c].GetN();
    }
    for (auto& pt : result.points) pt.position = frame.WCSToUCS(pt.position);
    block.WriteResult(result);
    block.WriteImageList();
    project::ReadBundleOrientations(block.doc, block.ResultPath());
    block.doc.m_ptOrigin = geometry::Point3(1000, 2000, 100);
    ASSERT_TRUE(block.doc.OnSaveDocument((block.dir / "proj.pxo").string()));
  }

  // Point `id` on field point `k`, observed on every camera at its true pixel (plus `error` on
  // camera 1).
  void Collimate(CCollimation& c, int id, int k, const geometry::Point2& error = {0, 0}) {
    const geometry::Point3& p = block.field[static_cast<std::size_t>(k)];
    c.AddPoint(id, geometry::Point3(p + block.doc.m_ptOrigin));
    std::vector<PixelObservation> obs;
    for (int i = 0; i < 4; ++i) {
      geometry::Point2 pix;
      ASSERT_TRUE(block.cameras[static_cast<std::size_t>(i)].Pt3dToPix(p, pix));
      obs.push_back({i, geometry::Point2(pix + (i == 1 ? error : geometry::Point2(0, 0)))});
    }
    ASSERT_TRUE(c.SetObservations(id, obs));
  }

  std::string Bundle(const char* extension) const {
    return (block.dir / "Bundle" / (std::string("proj.") + extension)).string();
  }

  TestBlock block;
  CUCS frame;
};

TEST_F(CollimationStagesTest, EvaluateAndApplyBringTheBlockIntoTheControlFrame) {
  CCollimation c;
  ASSERT_EQ(c.Open(block.doc, CollimationMode::Gcp), OpenStatus::Opened);
  EXPECT_EQ(ApplyToImages(c), ApplyStatus::NotEvaluated);
  Collimate(c, 1, 2);
  EXPECT_EQ(Evaluate(c, {}), EvaluateStatus::TooFewPoints);
  Collimate(c, 2, 9);
  Collimate(c, 3, 20);
  Collimate(c, 4, 33);
  // The model point is the bundle-frame position of the field point.
  EXPECT_LT((c.m_mapCollimations[3].ptModel - frame.WCSToUCS(block.field[20])).norm(), 1e-6);

  EvaluateResult result;
  ASSERT_EQ(Evaluate(c, {}, &result), EvaluateStatus::Done);
  EXPECT_EQ(result.nFitted, 4);
  EXPECT_EQ(result.nControlPoints, 4);
  EXPECT_NEAR(result.dScale, 2.5, 1e-6);
  for (const auto& [id, coll] : c.m_mapCollimations) EXPECT_LT(coll.vResidual.norm(), 1e-4) << id;
  ASSERT_TRUE(fs::exists(Bundle("atout_t")));
  EXPECT_FALSE(fs::exists(Bundle("atout")));
  // The point files hold the evaluation.
  CCollimation reread;
  ASSERT_EQ(reread.Open(block.doc, CollimationMode::Gcp), OpenStatus::Opened);
  EXPECT_EQ(reread.m_mapCollimations.size(), 4u);

  support::WriteUserProfileString("Bundle", "Changed", "0");
  const std::string before = pixolt::test::ReadFile(block.dir / "proj.pxo");
  ASSERT_EQ(ApplyToImages(c), ApplyStatus::Applied);
  for (int i = 0; i < 4; ++i) {
    const CPixoltImage& img = block.doc.m_arrImages[static_cast<std::size_t>(i)];
    ASSERT_TRUE(img.m_pOrientationT);
    EXPECT_LT((img.m_pOrientationT->GetN() - block.cameras[static_cast<std::size_t>(i)].GetN()).norm(), 1e-4)
        << i;
  }
  EXPECT_GT(block.doc.m_dMeanGSD, 0.0);
  EXPECT_EQ(pixolt::test::ReadFile(Bundle("atout")), pixolt::test::ReadFile(Bundle("atout_t")));
  EXPECT_EQ(support::GetProfileValue(support::keys::kBundleChanged), "1");

  // Saved (the end-to-end test reads the saved orientations back).
  EXPECT_NE(pixolt::test::ReadFile(block.dir / "proj.pxo"), before);
}

TEST_F(CollimationStagesTest, ADivergingAdjustmentIsNotAppliedAndTheReportSaysSo) {
  CCollimation c;
  ASSERT_EQ(c.Open(block.doc, CollimationMode::Gcp), OpenStatus::Opened);
  Collimate(c, 1, 2);
  Collimate(c, 2, 9, geometry::Point2(150, -120));
  Collimate(c, 3, 20);
  Collimate(c, 4, 33);
  const std::string before = pixolt::test::ReadFile(block.dir / "proj.pxo");
  EvaluateOptions options;
  options.dDivergedResidualPixels = 1.0;
  ASSERT_EQ(Evaluate(c, options), EvaluateStatus::Diverged);
  EXPECT_EQ(pixolt::test::ReadFile(Bundle("atout_t")).rfind("THE ADJUSTMENT DID NOT CONVERGE", 0), 0u);
  EXPECT_EQ(ApplyToImages(c), ApplyStatus::Diverged);
  EXPECT_EQ(pixolt::test::ReadFile(block.dir / "proj.pxo"), before);
  EXPECT_FALSE(fs::exists(Bundle("atout")));
  // Mending the collimation lets the evaluation converge.
  Collimate(c, 5, 9);
  c.SetUsed(2, false);
  EXPECT_EQ(Evaluate(c, options), EvaluateStatus::Done);
}

TEST_F(CollimationStagesTest, ScaleModelReproducesTheReferenceDistance) {
  // From two collimated points (the scale mode of the dialog).
  CCollimation c;
  ASSERT_EQ(c.Open(block.doc, CollimationMode::ScaleModel), OpenStatus::Opened);
  ASSERT_EQ(c.m_mapPoints.size(), 2u);  // points 0 and 1 of a new project
  EXPECT_EQ(c.m_mapPoints[1].ptGround, geometry::Point3(5, 0, 0));
  EvaluateOptions options;
  options.dReferenceDistance = 0.05;
  EXPECT_EQ(options.Check(CollimationMode::ScaleModel), EvaluateOptions::Problem::SmallReferenceDistance);
  options.dReferenceDistance = -1;
  EXPECT_EQ(Evaluate(c, options), EvaluateStatus::InvalidReferenceDistance);
  options.dReferenceDistance = 12.5;
  EXPECT_EQ(Evaluate(c, options), EvaluateStatus::ScalePointsIncomplete);
  std::vector<PixelObservation> obs[2];
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < 4; ++i) {
      geometry::Point2 pix;
      ASSERT_TRUE(block.cameras[static_cast<std::size_t>(i)].Pt3dToPix(block.field[k == 0 ? 2u : 33u], pix));
      obs[k].push_back({i, pix});
    }
  ASSERT_TRUE(c.SetObservations(0, obs[0]));
  ASSERT_TRUE(c.SetObservations(1, obs[1]));
  ASSERT_EQ(Evaluate(c, options), EvaluateStatus::Done);
  ASSERT_EQ(ApplyToImages(c), ApplyStatus::Applied);
  std::vector<CImageObservation> rays[2];
  for (int k = 0; k < 2; ++k)
    for (const PixelObservation& o : obs[k])
      rays[k].push_back(
          {block.doc.m_arrImages[static_cast<std::size_t>(o.nImage)].m_pOrientationT.get(), o.ptPixel});
  geometry::Point3 p0, p1;
  ASSERT_TRUE(CMultiImageIntersection::IntersectObservations(rays[0], p0));
  ASSERT_TRUE(CMultiImageIntersection::IntersectObservations(rays[1], p1));
  EXPECT_NEAR((p1 - p0).norm(), 12.5, 1e-6);
  // Point 0 stays where the bundle had it: the block is only scaled.
  EXPECT_LT((p0 - frame.WCSToUCS(block.field[2])).norm(), 1e-6);
  EXPECT_FALSE(fs::exists(Bundle("atout")));

  // From two points and a distance directly; the scaled frame comes from the bundle frame again.
  const geometry::Point3 a = frame.WCSToUCS(block.cameras[0].GetN()),
                         b = frame.WCSToUCS(block.cameras[2].GetN());
  EXPECT_NE(ScaleModelOptions({a, a, 3.0}).Check(), "");
  EXPECT_NE(ScaleModelOptions({a, b, 0.0}).Check(), "");
  ASSERT_EQ(ScaleModel(block.doc, {a, b, 3.0}), ApplyStatus::Applied);
  EXPECT_NEAR(
      (block.doc.m_arrImages[0].m_pOrientationT->GetN() - block.doc.m_arrImages[2].m_pOrientationT->GetN())
          .norm(),
      3.0, 1e-9);
}

// Control points sit at the edge of the block, beyond the outermost tie points: the ray of a
// pixel there still finds the ground (it once gave "point out of model"), and inside the tie
// points it meets their surface.
TEST_F(CollimationStagesTest, TheGroundIsFoundInsideAndBeyondTheTiePoints) {
  CCollimation c;
  ASSERT_EQ(c.Open(block.doc, CollimationMode::Gcp), OpenStatus::Opened);
  auto terrain = [](double x, double y) {
    return geometry::Point3(x, y, 0.8 * std::sin(0.4 * x) + 0.5 * std::cos(0.3 * y));
  };
  // The tie points span x -10..9.6 and y -7.5..6.5; camera 0 is above (-8, -6).
  for (const geometry::Point3& truth : {terrain(-6.5, -4.0), terrain(-11.0, -8.5), terrain(-12.0, -5.0)}) {
    geometry::Point2 pixel;
    ASSERT_TRUE(c.GetOrientation(0).Pt3dToPix(frame.WCSToUCS(truth), pixel));
    ASSERT_TRUE(pixel.x() > 0 && pixel.x() < 640 && pixel.y() > 0 && pixel.y() < 480) << truth.transpose();
    const auto ground = c.GroundGuess(0, pixel);
    ASSERT_TRUE(ground) << truth.transpose();
    // Good enough when it predicts the point on the other photographs inside the search reach
    // of the matching.
    const int reach = CCollimation::kReach - CCollimation::kTemplateSize / 2;
    for (int i = 1; i < 4; ++i) {
      const auto predicted = c.Predict(i, *ground), there = c.Predict(i, frame.WCSToUCS(truth));
      ASSERT_TRUE(predicted && there);
      EXPECT_LT((*predicted - *there).norm(), reach) << truth.transpose() << " on camera " << i;
    }
  }
}

TEST_F(CollimationStagesTest, BundleFilesThatDoNotMatchTheProjectAreRefused) {
  CCollimation c;
  block.AddImage("img4");
  EXPECT_EQ(c.Open(block.doc, CollimationMode::Gcp), OpenStatus::ImageCountDiffers);
  block.doc.m_arrImages.pop_back();
  block.doc.m_arrImages[1].m_strPath = (block.dir / "other.tif").string();
  EXPECT_EQ(c.Open(block.doc, CollimationMode::Gcp), OpenStatus::ImageNamesDiffer);
  fs::remove(block.ResultPath());
  EXPECT_EQ(c.Open(block.doc, CollimationMode::Gcp), OpenStatus::BundleFilesUnreadable);
  EXPECT_EQ(OpenStatusMessage(OpenStatus::BundleFilesUnreadable),
            "Error(s) occurred during BRO / IML data reading!");
}

}  // namespace
}  // namespace georef

}  // namespace pixolt
