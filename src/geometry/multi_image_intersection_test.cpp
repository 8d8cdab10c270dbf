/*
 * Tests ray intersection on synthetic cameras: a known point is projected into the images and must
 * be recovered from its pixels. Ring supplies the cameras and Project the pixels, which the tests
 * then use as they are, disturb with noise or partly withhold. The failure cases cover too few
 * rays, near-parallel rays and rays that meet behind the cameras. Two-image cases also go through
 * CStereoCollinearity.
 */
#include "geometry/multi_image_intersection.h"

#include <gtest/gtest.h>

#include <optional>

#include "geometry/geometry_test_util.h"
#include "geometry/stereo_collinearity.h"

namespace pixolt {

namespace {

using geometry::test::LookAt;

// Five cameras around a scene near the origin, offset far from the world origin as georeferenced
// blocks are.
std::vector<COrientation> Ring(const geometry::Point3& offset) {
  std::vector<COrientation> cams;
  const geometry::Point3 centres[] = {{0, -20, 5}, {15, -15, 8}, {-15, -12, 6}, {5, -25, 12}, {-8, -18, 2}};
  for (const geometry::Point3& c : centres)
    cams.push_back(LookAt(geometry::Point3(c + offset), geometry::Point3(offset)));
  return cams;
}

// Fills one entry per camera in camera order, the layout that Intersect expects.
std::vector<std::optional<geometry::Point2>> Project(const std::vector<COrientation>& cams,
                                                     const geometry::Point3& p) {
  std::vector<std::optional<geometry::Point2>> pixels;
  for (const COrientation& o : cams) {
    geometry::Point2 pix;
    EXPECT_TRUE(o.Pt3dToPix(p, pix));
    pixels.push_back(pix);
  }
  return pixels;
}

TEST(MultiImageIntersection, ExactRaysGiveThePointFromTwoAndFiveCameras) {
  const geometry::Point3 offset(500000.25, 4100000.5, 300);
  const std::vector<COrientation> cams = Ring(offset);
  const CMultiImageIntersection all(static_cast<int>(cams.size()), cams.data());
  for (const geometry::Point3& local :
       {geometry::Point3(0, 0, 0), geometry::Point3(1.5, -2, 0.7), geometry::Point3(-3, 4, -1)}) {
    const geometry::Point3 truth(local + offset);
    auto pixels = Project(cams, truth);
    geometry::Point3 x;
    double rms = -1;
    ASSERT_TRUE(all.Intersect(pixels, x, &rms));
    // Near 4.1 million a double has steps of about 5e-10, so the tolerance leaves room for
    // rounding at these coordinates. The tests near the origin can ask for more.
    EXPECT_NEAR((x - truth).norm(), 0.0, 1e-6);
    EXPECT_LT(rms, 1e-6);

    // Only images 1 and 3 see it: null pointers elsewhere.
    std::vector<const geometry::Point2*> two(cams.size(), nullptr);
    // Points at the value inside the optional, so pixels must stay alive and unchanged while two
    // is in use. Two non-null entries out of five take the closed-form pair path, unlike the
    // five-ray call above.
    two[1] = &*pixels[1];
    two[3] = &*pixels[3];
    ASSERT_TRUE(all.Intersect(two, x));
    EXPECT_NEAR((x - truth).norm(), 0.0, 1e-6);

    geometry::Point3 y;
    ASSERT_TRUE(CStereoCollinearity(cams[0], cams[2]).Intersect(*pixels[0], *pixels[2], y));
    EXPECT_NEAR((y - truth).norm(), 0.0, 1e-6);
  }
}

TEST(MultiImageIntersection, LeastSquaresPointAndRmsWithNoisyPixels) {
  const std::vector<COrientation> cams = Ring(geometry::Point3());
  const geometry::Point3 truth(0.3, 0.2, -0.1);
  auto pixels = Project(cams, truth);
  const double noise[][2] = {{0.5, -0.5}, {-0.5, 0.5}, {0.5, 0.5}, {-0.5, -0.5}, {0.0, 0.5}};
  for (size_t i = 0; i < pixels.size(); ++i) *pixels[i] += geometry::Point2(noise[i][0], noise[i][1]);
  geometry::Point3 x;
  double rms = 0;
  ASSERT_TRUE(CMultiImageIntersection(cams).Intersect(pixels, x, &rms));
  EXPECT_LT((x - truth).norm(), 0.02);
  EXPECT_GT(rms, 0.05);
  // The noise itself has a root mean square of sqrt((4 * 0.5 + 0.25) / 5), about 0.67 pixels. The
  // bound is a little higher because the solution minimises distances to rays, not pixel errors.
  EXPECT_LT(rms, 0.75);
}

TEST(MultiImageIntersection, FailsWithoutTwoUsableConvergingRays) {
  const std::vector<COrientation> cams = Ring(geometry::Point3());
  const CMultiImageIntersection all(cams);
  const geometry::Point3 truth(1, 1, 1);
  const auto pixels = Project(cams, truth);
  // A recognisable value that shows whether a failing call wrote to its output.
  const geometry::Point3 untouched(-9, -9, -9);

  std::vector<std::optional<geometry::Point2>> one(cams.size());
  one[2] = pixels[2];
  geometry::Point3 x = untouched;
  EXPECT_FALSE(all.Intersect(one, x));
  EXPECT_FALSE(all.Intersect(std::vector<std::optional<geometry::Point2>>(cams.size()), x));
  // Both pixels are finite, so the mismatch with the five orientations is what has to stop this
  // call.
  EXPECT_FALSE(all.Intersect(std::vector<std::optional<geometry::Point2>>(2, geometry::Point2(1, 1)),
                             x));  // wrong length
  EXPECT_EQ(x, untouched);

  // Parallel rays: two cameras side by side, both looking at their own principal point.
  const COrientation a = LookAt(geometry::Point3(0, 0, 0), geometry::Point3(0, 100, 0));
  const COrientation b = LookAt(geometry::Point3(5, 0, 0), geometry::Point3(5, 100, 0));
  EXPECT_FALSE(
      CStereoCollinearity(a, b).Intersect(geometry::Point2(320, 240), geometry::Point2(320, 240), x));
  // Nearly parallel (0.0002 rad apart: a point 25 km away seen over a 5 m base).
  const COrientation c = LookAt(geometry::Point3(0, 0, 0), geometry::Point3(0, 25000, 0));
  const COrientation d = LookAt(geometry::Point3(5, 0, 0), geometry::Point3(0, 25000, 0));
  EXPECT_FALSE(
      CStereoCollinearity(c, d).Intersect(geometry::Point2(320, 240), geometry::Point2(320, 240), x));
  // The same three times over: still the same near-parallel bundle.
  const std::vector<COrientation> many = {c, d,
                                          LookAt(geometry::Point3(2, 0, 1), geometry::Point3(0, 25000, 0))};
  // The three directions lie within 0.0002 rad of each other, so the smallest eigenvalue is only
  // about 2e-8, against a limit of about 5e-7. A third ray adds too little spread to pass.
  EXPECT_FALSE(CMultiImageIntersection(many).Intersect(
      std::vector<std::optional<geometry::Point2>>(3, geometry::Point2(320, 240)), x));
  EXPECT_EQ(x, untouched);
  // With a lower threshold the wide-range case is accepted.
  CStereoCollinearity loose(c, d);
  // The rays are 0.0002 rad apart, twice this new minimum.
  loose.SetMinAngle(1e-4);
  ASSERT_TRUE(loose.Intersect(geometry::Point2(320, 240), geometry::Point2(320, 240), x));
  // At this range, range squared over base is 1.25e8, so a direction error of 1e-11 rad already
  // moves the point by about a millimetre.
  EXPECT_NEAR((x - geometry::Point3(0, 25000, 0)).norm(), 0.0, 1e-3);
}

TEST(MultiImageIntersection, RejectsAPointBehindTheCameras) {
  // Rays that diverge meet only behind both cameras.
  const COrientation a = LookAt(geometry::Point3(0, 0, 0), geometry::Point3(-10, 100, 0));
  // In plan the rays follow x = -0.1 y and x = 5 + 0.1 y, which meet at (2.5, -25), behind both
  // cameras. They are about 0.2 rad apart, so the parallel check is not what refuses them.
  const COrientation b = LookAt(geometry::Point3(5, 0, 0), geometry::Point3(15, 100, 0));
  geometry::Point3 x;
  EXPECT_FALSE(
      CStereoCollinearity(a, b).Intersect(geometry::Point2(320, 240), geometry::Point2(320, 240), x));
  // A third camera sends the diverging pair through the many-ray solution, which has its own test
  // for points behind a camera.
  const COrientation c = LookAt(geometry::Point3(2, 0, 1), geometry::Point3(2, 100, 30));
  EXPECT_FALSE(CMultiImageIntersection({a, b, c}).Intersect(
      std::vector<std::optional<geometry::Point2>>(3, geometry::Point2(320, 240)), x));
}

TEST(MultiImageIntersection, ObservationListSkipsUnusableEntries) {
  const std::vector<COrientation> cams = Ring(geometry::Point3());
  const geometry::Point3 truth(-0.4, 0.9, 0.2);
  const auto pixels = Project(cams, truth);
  const COrientation noInterior;
  // Entries 1 to 3 must give no ray: an orientation without interior, a null orientation and a NaN
  // pixel. The other three are usable, enough for the many-ray path.
  std::vector<CImageObservation> obs = {{&cams[0], *pixels[0]},
                                        {&noInterior, geometry::Point2(1, 1)},
                                        {nullptr, geometry::Point2(1, 1)},
                                        {&cams[4], geometry::Point2(NAN, 3)},
                                        {&cams[3], *pixels[3]},
                                        {&cams[1], *pixels[1]}};
  geometry::Point3 x;
  ASSERT_TRUE(CMultiImageIntersection::IntersectObservations(obs, x));
  EXPECT_NEAR((x - truth).norm(), 0.0, 1e-9);
  // Keeps entries 0 to 3, of which only the first is usable, so the list is long enough but the
  // count of rays is not.
  obs.erase(obs.begin() + 4, obs.end());
  EXPECT_FALSE(CMultiImageIntersection::IntersectObservations(obs, x));
}

}  // namespace

}  // namespace pixolt
