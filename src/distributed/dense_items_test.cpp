/*
 * Packs a dense pair whose fields are set to recognisable values, unpacks it and compares field by
 * field, then checks that a request cut short at any length throws.
 */
#include "distributed/dense_items.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace distributed {

using reconstruction::PairStereoInput;

namespace {

COrientation Camera(double x, double focal) {
  COrientation o;
  // The two principal point coordinates differ, so reading them in swapped order would show.
  o.SetInterior(640, 480, focal, 321.5, 238.25);
  o.SetN(geometry::Point3(x, -2.0, 50.0));
  // Not symmetric, so a matrix read by columns instead of rows would show.
  o.SetRotMatRows({0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0});
  return o;
}

void ExpectSameCamera(const COrientation& a, const COrientation& b) {
  EXPECT_EQ(a.GetWidth(), b.GetWidth());
  EXPECT_EQ(a.GetHeight(), b.GetHeight());
  // Doubles are compared exactly, without a tolerance: they have to come through the message
  // unchanged.
  EXPECT_EQ(a.GetFocalPixels(), b.GetFocalPixels());
  EXPECT_EQ(a.GetPrincipalPoint(), b.GetPrincipalPoint());
  EXPECT_EQ(a.GetN(), b.GetN());
  EXPECT_EQ(a.GetRotMatRows(), b.GetRotMatRows());
}

}  // namespace

// Every field a worker's stereo depends on reaches it, none left at its default (a field the
// request forgot would give that worker's pairs other models than one process).
TEST(DensePairRequest, CarriesEveryFieldOfThePairAndRefusesACutRequest) {
  const COrientation master = Camera(1.0, 800.0), slave = Camera(9.5, 801.0);
  PairStereoInput in;
  in.masterImagePath = "/p/img 1.tif";
  in.slaveImagePath = "/p/img 2.tif";
  in.slaveTitle = "img 2";
  in.width = 640;
  in.height = 480;
  in.scale = 1.5;
  in.step = 7;
  in.master = &master;
  in.slave = &slave;
  in.correspondences = {{geometry::Point2(10.5, 20.25), geometry::Point2(1.0, 2.0)},
                        {geometry::Point2(-3.0, 400.0), geometry::Point2(630.0, 5.5)}};
  in.meanDistance = 48.75;
  const std::string request = PackDensePair(in);
  std::array<COrientation, 2> cameras;
  const PairStereoInput out = UnpackDensePair(request, cameras);
  EXPECT_EQ(out.masterImagePath, in.masterImagePath);
  EXPECT_EQ(out.slaveImagePath, in.slaveImagePath);
  EXPECT_EQ(out.slaveTitle, in.slaveTitle);
  EXPECT_EQ(out.width, in.width);
  EXPECT_EQ(out.height, in.height);
  EXPECT_EQ(out.scale, in.scale);
  EXPECT_EQ(out.step, in.step);
  // The pointers must lead to the caller's array, not to the originals. ASSERT, because the
  // comparisons below dereference them.
  ASSERT_EQ(out.master, &cameras[0]);
  ASSERT_EQ(out.slave, &cameras[1]);
  ExpectSameCamera(*out.master, master);
  ExpectSameCamera(*out.slave, slave);
  // ASSERT, because the loop indexes both lists by the size of the first.
  ASSERT_EQ(out.correspondences.size(), in.correspondences.size());
  for (std::size_t i = 0; i < in.correspondences.size(); ++i) {
    EXPECT_EQ(out.correspondences[i].master, in.correspondences[i].master) << i;
    EXPECT_EQ(out.correspondences[i].slave, in.correspondences[i].slave) << i;
  }
  EXPECT_EQ(out.meanDistance, in.meanDistance);
  // Runs from the empty request to one that lacks just its last byte. The full length is left out,
  // since it unpacks.
  for (std::size_t cut = 0; cut < request.size(); ++cut)
    EXPECT_THROW(UnpackDensePair(request.substr(0, cut), cameras), std::runtime_error) << cut;
}

}  // namespace distributed

}  // namespace pixolt
