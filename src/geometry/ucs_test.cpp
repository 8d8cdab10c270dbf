/*
 * Checks that a CUCS frame carries points and cameras from its own coordinates to the world and
 * back. Hand-computed points fix the axis convention first. Then two cameras go through a scaled
 * frame and must still see a point at the same pixel, and last come frames that must refuse to
 * move cameras. The orientation overloads change their argument in place and return a bool, so the
 * camera tests keep starting values to compare with.
 */
#include "geometry/ucs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/geometry_test_util.h"

namespace pixolt {

namespace {

TEST(UCS, PointsRoundTripAndAxesAreNormalised) {
  // Frame turned 90 degrees about z: its x axis is the world's y.
  const CUCS ucs("rect", geometry::Point3(100, 200, 5), geometry::Vector3(0, 2, 0),
                 geometry::Vector3(-3, 0, 0), geometry::Vector3(0, 0, 0.5));
  EXPECT_EQ(ucs.GetName(), "rect");
  // The x axis was given with length 2, yet one unit along it moves the point by 1, to y = 201;
  // without normalising it would be 202.
  EXPECT_NEAR((ucs.UCSToWCS(geometry::Point3(1, 0, 0)) - geometry::Point3(100, 201, 5)).norm(), 0.0, 1e-12);
  EXPECT_NEAR((ucs.UCSToWCS(geometry::Point3(0, 1, 2)) - geometry::Point3(99, 200, 7)).norm(), 0.0, 1e-12);
  const geometry::Point3 p(-7.5, 3.25, 1e3);
  EXPECT_NEAR((ucs.UCSToWCS(ucs.WCSToUCS(p)) - p).norm(), 0.0, 1e-9);
  EXPECT_NEAR((ucs.WCSToUCS(ucs.UCSToWCS(p)) - p).norm(), 0.0, 1e-9);
}

TEST(UCS, OrientationsKeepSeeingTheSamePointsUnderASimilarity) {
  // A 4x4 similarity as the alignment gives it: scale 2.5 included in the 3x3 block.
  const geometry::Matrix3 rotation = geometry::Matrix3::FromEulerAnglesXYZ(0.3, -0.2, 1.1);
  Eigen::Matrix4d transform = Eigen::Matrix4d::Identity();
  transform.block<3, 3>(0, 0) = 2.5 * rotation;
  transform.block<3, 1>(0, 3) = Eigen::Vector3d(1000, -500, 20);
  const CUCS ucs = CUCS::FromTransform("", transform);
  std::vector<COrientation> cams = {
      geometry::test::LookAt(geometry::Point3(0, -10, 2), geometry::Point3(0, 0, 0)),
      geometry::test::LookAt(geometry::Point3(8, -6, 3), geometry::Point3(1, 1, 0))};
  const std::vector<COrientation> original = cams;
  // Works in place, so `original` has to be copied before this call.
  ASSERT_TRUE(ucs.UCSToWCS(cams));
  const geometry::Point3 local(0.5, 0.7, -0.3);
  for (size_t i = 0; i < cams.size(); ++i) {
    geometry::Point2 before, after;
    ASSERT_TRUE(original[i].Pt3dToPix(local, before));
    // Camera centre and point move by the same similarity: the ray between them gets 2.5 times
    // longer but keeps its direction in the camera, hence the same pixel.
    ASSERT_TRUE(cams[i].Pt3dToPix(ucs.UCSToWCS(local), after));
    EXPECT_NEAR((before - after).norm(), 0.0, 1e-9);
    // The rotation stays a rotation (the scale went into the centres only).
    EXPECT_NEAR((cams[i].GetRotMat().transpose() * cams[i].GetRotMat() - Eigen::Matrix3d::Identity()).norm(),
                0.0, 1e-12);
  }
  // And back, also through the pointer form that image records use.
  std::vector<COrientation*> pointers = {&cams[0], nullptr, &cams[1]};
  // The null entry must be skipped without failing the call or shifting the other cameras.
  ASSERT_TRUE(ucs.WCSToUCS(pointers));
  for (size_t i = 0; i < cams.size(); ++i) {
    EXPECT_NEAR((cams[i].GetN() - original[i].GetN()).norm(), 0.0, 1e-9);
    EXPECT_NEAR((cams[i].GetRotMat() - original[i].GetRotMat()).norm(), 0.0, 1e-12);
  }
}

TEST(UCS, DegenerateOrMirroringFramesLeaveOrientationsAlone) {
  std::vector<COrientation> cams = {
      geometry::test::LookAt(geometry::Point3(0, -10, 2), geometry::Point3(0, 0, 0))};
  const geometry::Point3 centre = cams[0].GetN();
  // The z axis is the sum of the other two, so the three lie in one plane and the frame has no
  // inverse.
  const CUCS flat("flat", geometry::Point3(1, 2, 3), geometry::Vector3(1, 0, 0), geometry::Vector3(0, 1, 0),
                  geometry::Vector3(1, 1, 0));
  EXPECT_FALSE(flat.IsValid());
  EXPECT_FALSE(flat.UCSToWCS(cams));
  // Point conversion has no status to return; a non-finite coordinate is the sign of failure.
  EXPECT_FALSE(std::isfinite(flat.WCSToUCS(geometry::Point3(1, 1, 1)).x()));
  geometry::Matrix3 mirror;
  mirror(2, 2) = -1;
  const CUCS mirrored("m", geometry::Point3(), mirror);
  EXPECT_TRUE(mirrored.IsValid());
  // A reflection can be inverted, which is enough for points, but it would give a camera a matrix
  // of determinant -1, which is no rotation.
  EXPECT_FALSE(mirrored.UCSToWCS(cams));
  EXPECT_EQ(cams[0].GetN(), centre);
}

}  // namespace

}  // namespace pixolt
