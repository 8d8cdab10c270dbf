// Scale by pole height on a small block whose projection centres lie exactly on a tilted plane,
// with the ground point 2.5 units from it.

#include <gtest/gtest.h>

#include <cmath>

#include "georef/pole_scale.h"
#include "orientation/bundle_test_block.h"
#include "support/profile_keys.h"

namespace pixolt {

namespace georef {
namespace {

using orientation::test::TestBlock;

const geometry::Vector3 kU = geometry::Vector3(1, 0, 0.2).normalized();
const geometry::Vector3 kV = geometry::Vector3(0, 1, -0.1).normalized();
const geometry::Vector3 kN = kU.cross(kV).normalized();
const geometry::Point3 kPlaneOrigin(3, -2, 10);

class PoleScaleTest : public ::testing::Test {
 protected:
  // Run again by the table tests: every case starts from the unscaled block.
  void SetUp() override {
    pixolt::test::ResetIsolatedEnvironment();
    const double along[4][2] = {{-4, -3}, {4, -3}, {4, 3}, {-4, 3}};
    for (int i = 0; i < 4; ++i) {
      const geometry::Point3 c(kPlaneOrigin + along[i][0] * kU + along[i][1] * kV);
      auto& img = block.doc.m_arrImages[static_cast<std::size_t>(i)];
      img.m_pOrientation = std::make_unique<COrientation>(
          geometry::test::LookAt(c, geometry::Point3(kPlaneOrigin - 10 * kN), geometry::Vector3(kV)));
      img.m_pOrientationT.reset();
      img.m_bOriented = 1;
    }
    if (block.doc.m_arrImages.size() == 4) block.AddImage("notoriented");
    ASSERT_TRUE(block.doc.OnSaveDocument((block.dir / "proj.pxo").string()));
  }

  // The point 2.5 below (side -1: above) the camera plane, under the second camera.
  geometry::Point3 Ground(double side = 1) const {
    return geometry::Point3(kPlaneOrigin + 4 * kU - 3 * kV - side * 2.5 * kN);
  }

  TestBlock block;
};

TEST_F(PoleScaleTest, GroundToOriginAndCameraPlaneToThePoleHeight) {
  struct Case {
    double side, pole;
  };
  for (const Case& c : {Case{1, 1.8}, Case{-1, 1.8}, Case{1, -1.8}}) {
    SCOPED_TRACE(::testing::Message() << "side " << c.side << " pole " << c.pole);
    SetUp();
    support::WriteUserProfileString("Bundle", "Changed", "0");
    const geometry::Point3 ground = Ground(c.side);
    ASSERT_TRUE(EstimatePoleHeight(block.doc, ground).has_value());
    EXPECT_NEAR(*EstimatePoleHeight(block.doc, ground), 2.5, 1e-9);
    std::vector<COrientation> before;
    for (int i = 0; i < 4; ++i)
      before.push_back(*block.doc.m_arrImages[static_cast<std::size_t>(i)].m_pOrientation);

    ASSERT_EQ(ScaleByPole(block.doc, {ground, c.pole}), PoleScaleStatus::Scaled);

    const double scale = std::fabs(c.pole) / 2.5;
    for (std::size_t i = 0; i < 4; ++i) {
      const COrientation& moved = *block.doc.m_arrImages[i].m_pOrientationT;
      EXPECT_NEAR(moved.GetN().z(), c.pole, 1e-9) << i;
      // The ground lands on the origin: distances from it shrink by the scale.
      EXPECT_NEAR(moved.GetN().norm(), scale * (before[i].GetN() - ground).norm(), 1e-9) << i;
      // Every camera sees the moved points where it saw them before: the ground, and the points
      // halfway between the ground and each camera (a similarity keeps midpoints).
      for (std::size_t j = 0; j < 4; ++j) {
        const geometry::Point3 q0((ground + before[j].GetN()) / 2);
        const geometry::Point3 q1(block.doc.m_arrImages[j].m_pOrientationT->GetN() / 2);
        geometry::Point2 p0, p1;
        // (Behind the camera for both or for neither.)
        const bool seen = before[i].Pt3dToPix(q0, p0);
        ASSERT_EQ(moved.Pt3dToPix(q1, p1), seen) << i << " " << j;
        if (seen) {
          EXPECT_NEAR((p0 - p1).norm(), 0.0, 1e-6) << i << " " << j;
        }
      }
    }
    EXPECT_EQ(block.doc.m_arrImages[4].m_pOrientationT, nullptr);
    EXPECT_EQ(support::GetProfileValue(support::keys::kBundleChanged), "1");
  }
}

TEST_F(PoleScaleTest, ASecondRunStartsFromTheScaledOrientations) {
  ASSERT_EQ(ScaleByPole(block.doc, {Ground(), 1.8}), PoleScaleStatus::Scaled);
  const geometry::Point3 first = block.doc.m_arrImages[1].m_pOrientationT->GetN();
  // The ground is now the origin, 1.8 under the cameras.
  EXPECT_NEAR(*EstimatePoleHeight(block.doc, geometry::Point3(0, 0, 0)), 1.8, 1e-9);
  ASSERT_EQ(ScaleByPole(block.doc, {geometry::Point3(0, 0, 0), 3.6}), PoleScaleStatus::Scaled);
  const geometry::Point3 second = block.doc.m_arrImages[1].m_pOrientationT->GetN();
  EXPECT_NEAR((second - 2.0 * first).norm(), 0.0, 1e-9);
}

TEST_F(PoleScaleTest, BadInputChangesNothing) {
  struct Case {
    const char* what;
    geometry::Point3 ground;
    double pole;
    bool collinear;
    PoleScaleStatus expected;
  };
  const geometry::Point3 nan(std::nan(""), 0, 0);
  const Case cases[] = {
      {"pole 0", Ground(), 0.0, false, PoleScaleStatus::NoPoleHeight},
      {"pole not a number", Ground(), std::nan(""), false, PoleScaleStatus::NoPoleHeight},
      {"ground on the camera plane", geometry::Point3(kPlaneOrigin + kU), 1.8, false,
       PoleScaleStatus::InvalidEstimate},
      {"no ground", nan, 1.8, false, PoleScaleStatus::InvalidEstimate},
      {"centres on one line", Ground(), 1.8, true, PoleScaleStatus::InvalidEstimate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    if (c.collinear) {
      for (std::size_t i = 0; i < 4; ++i)
        block.doc.m_arrImages[i].m_pOrientation->SetN(geometry::Point3(kPlaneOrigin + double(i) * kU));
      ASSERT_TRUE(block.doc.OnSaveDocument((block.dir / "proj.pxo").string()));
    }
    const std::string before = pixolt::test::ReadFile(block.dir / "proj.pxo");
    EXPECT_EQ(PoleScaleOptions({c.ground, c.pole}).Check(block.doc), c.expected);
    EXPECT_EQ(ScaleByPole(block.doc, {c.ground, c.pole}), c.expected);
    for (const CPixoltImage& img : block.doc.m_arrImages) EXPECT_EQ(img.m_pOrientationT, nullptr);
    EXPECT_EQ(pixolt::test::ReadFile(block.dir / "proj.pxo"), before);
  }
  EXPECT_EQ(PoleScaleStatusMessage(PoleScaleStatus::InvalidEstimate), "Extimated height on model is invalid");
  EXPECT_EQ(PoleScaleStatusMessage(PoleScaleStatus::NoPoleHeight), "Please insert the pole height");
}

}  // namespace
}  // namespace georef

}  // namespace pixolt
