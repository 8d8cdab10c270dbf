// Picking: the point on the surface seen at a pixel, interpolated between the model's points,
// the front surface winning over points hidden behind it.

#include <gtest/gtest.h>

#include "fotrix/fotrix_pick.h"
#include "fotrix/fotrix_test_model.h"

namespace pixolt {

namespace {

// Where the pixel's ray meets the plane z = 0, block coordinates.
geometry::Point3 OnPlane(const fotrix::FotrixModel& m, const geometry::Point2& pixel) {
  const geometry::Vector3 ray = m.orientation.PixToVec3d(pixel);
  return geometry::Point3(m.orientation.GetN() - ray * (m.orientation.GetN().z() / ray.z()) + m.origin);
}

}  // namespace

TEST(FotrixPick, PixelsBetweenThePointsLieOnTheSurface) {
  const fotrix::FotrixModel m = fotrix::test::PlaneModel(64, 48, 4);
  const fotrix::CFotrixPicker picker(m);
  EXPECT_EQ(picker.Projected().size(), m.points.size());
  // Ground pixel size: 100 m / focal 128 px.
  const double gsd = 100.0 / 128.0;
  for (const geometry::Point2& pixel : {geometry::Point2(2.0, 2.0), geometry::Point2(31.3, 17.8),
                                        geometry::Point2(0.2, 47.5), geometry::Point2(63.9, 24.0)}) {
    const auto picked = picker.PickBlock(pixel);
    ASSERT_TRUE(picked) << pixel.transpose();
    EXPECT_LT((*picked - OnPlane(m, pixel)).norm(), 0.01 * gsd) << pixel.transpose();
  }
}

TEST(FotrixPick, TheFrontSurfaceHidesWhatLiesBehindIt) {
  fotrix::FotrixModel m = fotrix::test::PlaneModel(64, 48, 4);
  // A roof 20 m high over the left half; the ground points under it stay in the model, as a
  // model merged from several images may hold them.
  const std::size_t ground = m.points.size();
  for (std::size_t i = 0; i < ground; ++i) {
    if (m.points[i].position.x() > m.orientation.GetN().x()) continue;
    fotrix::FotrixPoint roof = m.points[i];
    roof.position =
        geometry::Point3(m.orientation.GetN() + 0.8 * (m.points[i].position - m.orientation.GetN()));
    m.points.push_back(roof);
  }
  const fotrix::CFotrixPicker picker(m);
  const auto onRoof = picker.Pick(geometry::Point2(10.0, 20.0));
  ASSERT_TRUE(onRoof);
  EXPECT_NEAR(onRoof->z(), 20.0, 0.01);
  const auto onGround = picker.Pick(geometry::Point2(50.0, 20.0));
  ASSERT_TRUE(onGround);
  EXPECT_NEAR(onGround->z(), 0.0, 0.01);
}

TEST(FotrixPick, NothingOutsideThePhotographOrFarFromEveryPoint) {
  fotrix::FotrixModel m = fotrix::test::PlaneModel(64, 48, 4);
  // Keep only the points of the upper left corner.
  std::erase_if(m.points, [&](const fotrix::FotrixPoint& p) {
    geometry::Point2 pix;
    return !m.orientation.Pt3dToPix(p.position, pix) || pix.x() > 10.0 || pix.y() > 10.0;
  });
  const fotrix::CFotrixPicker picker(m);
  EXPECT_TRUE(picker.Pick(geometry::Point2(5.0, 5.0)));
  EXPECT_FALSE(picker.Pick(geometry::Point2(60.0, 44.0), 16.0));
  EXPECT_FALSE(picker.Pick(geometry::Point2(-1.0, 5.0)));
  EXPECT_FALSE(picker.Pick(geometry::Point2(5.0, 48.0)));
  m.points.clear();
  EXPECT_FALSE(fotrix::CFotrixPicker(m).Pick(geometry::Point2(5.0, 5.0)));
}

}  // namespace pixolt
