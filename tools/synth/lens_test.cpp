/*
 * Checks Lens against two references: OpenCV's projection for the forward model, and Lens's own
 * forward mapping for the inverse. The last test asks whether given coefficients stay one-to-one
 * over an 800 x 600 image. kStrong serves all three tests as a marked distortion that can still be
 * inverted.
 */
#include "synth/lens.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "synth/random.h"

namespace pixolt {

namespace synth {
namespace {

const std::array<double, 5> kStrong = {-0.18, 0.05, 0.0015, -0.001, 0.0};

TEST(LensTest, DistortsExactlyAsOpenCV) {
  // The passport's undistortion is OpenCV's, so the rendering must use OpenCV's model to the digit.
  for (const auto& k : {kStrong, std::array<double, 5>{0.1, -0.02, -0.002, 0.003, 0.01}}) {
    const Lens lens(800, 600, 700.0, 410.5, 290.25, k);
    const cv::Matx33d camera(700.0, 0.0, 410.5, 0.0, 700.0, 290.25, 0.0, 0.0, 1.0);
    Random random(7);
    std::vector<cv::Point3d> points;
    for (int i = 0; i < 50; ++i)
      points.emplace_back(random.Uniform(-0.6, 0.6), random.Uniform(-0.45, 0.45), 1.0);
    std::vector<cv::Point2d> projected;
    // With zero rotation and translation and depth 1, a point's x and y are its normalised
    // coordinates, so f * x + ppx is the ideal pixel that IdealToPixel expects below.
    cv::projectPoints(points, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), camera,
                      std::vector<double>(k.begin(), k.end()), projected);
    for (std::size_t i = 0; i < points.size(); ++i) {
      double px, py;
      lens.IdealToPixel(410.5 + 700.0 * points[i].x, 290.25 + 700.0 * points[i].y, px, py);
      EXPECT_NEAR(px, projected[i].x, 1e-9);
      EXPECT_NEAR(py, projected[i].y, 1e-9);
    }
  }
}

TEST(LensTest, UndistortionInvertsDistortionOverTheWholeImage) {
  const Lens lens(800, 600, 700.0, 410.5, 290.25, kStrong);
  // Runs from -0.5 to 599.5 (799.5 across): pixel centres are integers, so these are the outer
  // borders of the edge pixels.
  for (double py = -0.5; py <= 600.0; py += 37.5) {
    for (double px = -0.5; px <= 800.0; px += 50.0) {
      double ix, iy, bx, by;
      ASSERT_TRUE(lens.PixelToIdeal(px, py, ix, iy)) << px << " " << py;
      lens.IdealToPixel(ix, iy, bx, by);
      EXPECT_NEAR(bx, px, 1e-8);
      EXPECT_NEAR(by, py, 1e-8);
    }
  }
  // Without distortion the ideal pixel is the pixel.
  const Lens ideal(800, 600, 700.0, 410.5, 290.25, {});
  double ix, iy;
  ASSERT_TRUE(ideal.PixelToIdeal(12.25, 500.5, ix, iy));
  EXPECT_EQ(ix, 12.25);
  EXPECT_EQ(iy, 500.5);
}

TEST(LensTest, TellsDistortionsThatFoldInsideTheImage) {
  struct Case {
    std::array<double, 5> k;
    double focal;
    bool invertible;
  };
  // The fourth case in numbers: r (1 - 0.45 r^2) peaks at 0.574 for r = 0.861, while the corner
  // lies at 500 / 400 = 1.25, so no ideal ray reaches it.
  const Case cases[] = {
      {{}, 300.0, true},
      {kStrong, 700.0, true},
      {{0.3, 0.1, 0.0, 0.0, 0.0}, 400.0, true},     // pincushion never folds
      {{-0.45, 0.0, 0.0, 0.0, 0.0}, 400.0, false},  // barrel turning back before the corners
      {{0.0, -0.3, 0.0, 0.0, 0.0}, 400.0, false},
  };
  for (const Case& c : cases) {
    const Lens lens(800, 600, c.focal, 400.0, 300.0, c.k);
    EXPECT_EQ(lens.IsInvertibleOverImage(), c.invertible) << c.k[0] << " " << c.k[1] << " f " << c.focal;
  }
}

}  // namespace
}  // namespace synth

}  // namespace pixolt
