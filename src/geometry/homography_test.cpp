#include "geometry/homography.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace {

TEST(Homography, MapsItsCornersAndAKnownInteriorPoint) {
  // An image's corners onto a rectified quadrilateral of very different size.
  const std::array<geometry::Point2, 4> src = {geometry::Point2(0, 0), geometry::Point2(6000, 0),
                                               geometry::Point2(6000, 4000), geometry::Point2(0, 4000)};
  const std::array<geometry::Point2, 4> dst = {geometry::Point2(10, 20), geometry::Point2(900, -40),
                                               geometry::Point2(1000, 700), geometry::Point2(-30, 650)};
  const CHomography h(src, dst);
  ASSERT_TRUE(h.IsValid());
  for (int i = 0; i < 4; ++i) {
    geometry::Point2 q;
    ASSERT_TRUE(h.Map(src[i], q));
    EXPECT_NEAR((q - dst[i]).norm(), 0.0, 1e-8) << i;
  }
  // Projective maps keep lines and incidence: the crossing of the diagonals goes to the
  // crossing of the target diagonals.
  auto crossing = [](const geometry::Point2& a, const geometry::Point2& b, const geometry::Point2& c,
                     const geometry::Point2& d) {
    const Eigen::Vector3d l1 = Eigen::Vector3d(a.x(), a.y(), 1).cross(Eigen::Vector3d(b.x(), b.y(), 1));
    const Eigen::Vector3d l2 = Eigen::Vector3d(c.x(), c.y(), 1).cross(Eigen::Vector3d(d.x(), d.y(), 1));
    const Eigen::Vector3d p = l1.cross(l2);
    return geometry::Point2(p.x() / p.z(), p.y() / p.z());
  };
  geometry::Point2 q;
  ASSERT_TRUE(h.Map(geometry::Point2(3000, 2000), q));
  EXPECT_NEAR((q - crossing(dst[0], dst[2], dst[1], dst[3])).norm(), 0.0, 1e-8);

  // A pure scale and shift maps interior points affinely.
  const CHomography affine(4,
                           std::array<geometry::Point2, 4>{geometry::Point2(0, 0), geometry::Point2(2, 0),
                                                           geometry::Point2(2, 1), geometry::Point2(0, 1)}
                               .data(),
                           std::array<geometry::Point2, 4>{geometry::Point2(5, 5), geometry::Point2(9, 5),
                                                           geometry::Point2(9, 7), geometry::Point2(5, 7)}
                               .data());
  ASSERT_TRUE(affine.Map(geometry::Point2(0.5, 0.25), q));
  EXPECT_NEAR((q - geometry::Point2(6, 5.5)).norm(), 0.0, 1e-12);
}

TEST(Homography, DegenerateInputGivesNoMap) {
  const std::array<geometry::Point2, 4> square = {geometry::Point2(0, 0), geometry::Point2(1, 0),
                                                  geometry::Point2(1, 1), geometry::Point2(0, 1)};
  const std::array<geometry::Point2, 4> collinear = {geometry::Point2(0, 0), geometry::Point2(1, 1),
                                                     geometry::Point2(2, 2), geometry::Point2(0, 1)};
  const std::array<geometry::Point2, 4> repeated = {geometry::Point2(0, 0), geometry::Point2(1, 0),
                                                    geometry::Point2(1, 0), geometry::Point2(0, 1)};
  for (const auto& bad : {collinear, repeated}) {
    EXPECT_FALSE(CHomography(bad, square).IsValid());
    EXPECT_FALSE(CHomography(square, bad).IsValid());
  }
  EXPECT_FALSE(CHomography(3, square.data(), square.data()).IsValid());
  geometry::Point2 q(7, 7);
  EXPECT_FALSE(CHomography(collinear, square).Map(geometry::Point2(0.5, 0.5), q));
  EXPECT_EQ(q, geometry::Point2(7, 7));

  // A valid projective map sends one line to infinity; points on it do not map.
  const std::array<geometry::Point2, 4> trapezoid = {geometry::Point2(0, 0), geometry::Point2(1, 0),
                                                     geometry::Point2(0.75, 1), geometry::Point2(0.25, 1)};
  const CHomography toSquare(trapezoid, square);
  ASSERT_TRUE(toSquare.IsValid());
  // The trapezoid's legs meet at (0.5, 2); the line through it parallel to the bases vanishes.
  EXPECT_FALSE(toSquare.Map(geometry::Point2(0.5, 2.0), q));
}

}  // namespace

}  // namespace pixolt
