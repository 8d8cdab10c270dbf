/*
 * Checks the length scaling of vectors and the conversion between three rotation angles and a
 * matrix. ExplicitXYZ multiplies the axis rotations by hand, so a sign or order error shared by
 * both library conversions would still show. Ordinary angles must come back unchanged, while at
 * phi = +-90 degrees the test compares matrices, as the angles are no longer unique there.
 */
#include "geometry/math_types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace pixolt {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// The convention written out by hand, independent of the implementation.
geometry::Matrix3 ExplicitXYZ(double o, double p, double k) {
  Eigen::Matrix3d rx, ry, rz;
  rx << 1, 0, 0, 0, std::cos(o), -std::sin(o), 0, std::sin(o), std::cos(o);
  ry << std::cos(p), 0, std::sin(p), 0, 1, 0, -std::sin(p), 0, std::cos(p);
  rz << std::cos(k), -std::sin(k), 0, std::sin(k), std::cos(k), 0, 0, 0, 1;
  return geometry::Matrix3(rx * ry * rz);
}

TEST(MathTypes, NormalizeReturnsLengthAndKeepsZero) {
  geometry::Vector3 v(3, 0, 4);
  EXPECT_DOUBLE_EQ(v.Normalize(), 5.0);
  EXPECT_NEAR((v - geometry::Vector3(0.6, 0, 0.8)).norm(), 0.0, 1e-15);
  geometry::Vector3 zero;
  EXPECT_EQ(zero.Normalize(), 0.0);
  // Dividing by a zero length would give NaN, which this line would catch.
  EXPECT_TRUE(zero.allFinite());
  EXPECT_EQ(zero, geometry::Vector3(0, 0, 0));
}

TEST(MathTypes, EulerAnglesRoundTripAndFollowTheXYZConvention) {
  // Each phi stays strictly between -90 and 90 degrees, because the way back takes phi from atan2
  // with a non-negative cosine. A phi of 100 would return as 80, with omega and kappa turned by
  // 180.
  const double table[][3] = {
      {0, 0, 0},    {10, 20, 30},   {-10, -20, -30},  {170, -80, -170},  {-179, 45, 179},
      {90, 0, -90}, {0, 89.999, 0}, {-45, -89.9, 60}, {30, 0.001, -150}, {-120, 60, 5},
  };
  for (const auto& row : table) {
    const double o = row[0] * kDeg, p = row[1] * kDeg, k = row[2] * kDeg;
    const geometry::Matrix3 m = geometry::Matrix3::FromEulerAnglesXYZ(o, p, k);
    EXPECT_NEAR((m - ExplicitXYZ(o, p, k)).norm(), 0.0, 1e-14) << row[0] << " " << row[1] << " " << row[2];
    const geometry::Vector3 angles = m.ToEulerAnglesXYZ();
    EXPECT_NEAR(angles.x(), o, 1e-9) << row[0] << " " << row[1] << " " << row[2];
    EXPECT_NEAR(angles.y(), p, 1e-9) << row[0] << " " << row[1] << " " << row[2];
    EXPECT_NEAR(angles.z(), k, 1e-9) << row[0] << " " << row[1] << " " << row[2];
  }
}

TEST(MathTypes, EulerAnglesAtGimbalLockRebuildTheSameMatrix) {
  // At phi = +-90 degrees only omega +- kappa is defined: the angles differ, the matrix must not.
  for (double phi : {90.0, -90.0}) {
    for (double o : {-130.0, 0.0, 25.0}) {
      for (double k : {-40.0, 0.0, 70.0}) {
        const geometry::Matrix3 m = geometry::Matrix3::FromEulerAnglesXYZ(o * kDeg, phi * kDeg, k * kDeg);
        const geometry::Vector3 a = m.ToEulerAnglesXYZ();
        EXPECT_NEAR(a.y(), phi * kDeg, 1e-7);
        // Exactly zero, as the gimbal branch returns a literal 0 for kappa. With phi = 90, omega =
        // 25 and kappa = 70 the result is omega = 95; with phi = -90 it is -45.
        EXPECT_EQ(a.z(), 0.0);
        EXPECT_NEAR((geometry::Matrix3::FromEulerAnglesXYZ(a.x(), a.y(), a.z()) - m).norm(), 0.0, 1e-7)
            << phi << " " << o << " " << k;
      }
    }
  }
}

}  // namespace

}  // namespace pixolt
