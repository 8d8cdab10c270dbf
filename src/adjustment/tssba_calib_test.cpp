#include "adjustment/tssba_calib.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/geometry_test_util.h"

namespace pixolt {

namespace adjustment {
namespace {

// Eight photographs around a box of points, taken with a lens of known distortion.
struct Scene {
  static constexpr int kWidth = 1280, kHeight = 960;
  geometry::Matrix3 K;
  Distortion distortion{-0.12, 0.05, 0.0012, -0.0008};
  std::vector<Camera> truth;
  std::vector<geometry::Point3> field;

  Scene() {
    K << 1000, 0, 655, 0, 1004, 471, 0, 0, 1;
    for (int c = 0; c < 8; ++c) {
      const double a = 0.25 * c - 0.9;
      const geometry::Point3 centre(12 * std::sin(a), -12 * std::cos(a), 2.0 + 0.5 * (c % 3));
      const COrientation o = geometry::test::LookAt(centre, geometry::Point3(0, 0, 0.5 * (c % 2)));
      truth.push_back({o.GetN(), o.GetRotMat()});
    }
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 0; i < 1500; ++i) field.emplace_back(9 * u(rng), 9 * u(rng), 4 * u(rng));
  }

  // Observations with `noise` pixels of Gaussian noise and every 50th one a gross error; the
  // cameras and points start moved away from the truth.
  void Build(std::vector<ObjectPoint>& points, std::vector<Camera>& cameras, double noise) const {
    std::mt19937 rng(11);
    std::normal_distribution<double> n(0.0, noise);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    int count = 0;
    for (const geometry::Point3& X : field) {
      ObjectPoint p;
      p.pt = X + geometry::Vector3(u(rng), u(rng), u(rng)) * 0.05;
      for (int c = 0; c < static_cast<int>(truth.size()); ++c) {
        geometry::Point2 pixel;
        if (!ProjectCalibrated(K, distortion, truth[c], X, pixel)) continue;
        if (pixel.x() < 0 || pixel.y() < 0 || pixel.x() >= kWidth || pixel.y() >= kHeight) continue;
        Observation o;
        o.nCamera = c;
        o.ptPixel = pixel + geometry::Point2(n(rng), n(rng));
        if (++count % 50 == 0) o.ptPixel += geometry::Point2(15.0, -12.0);
        p.arrObs.push_back(o);
      }
      if (p.arrObs.size() >= 2) points.push_back(p);
    }
    for (const Camera& t : truth)
      cameras.push_back(
          {t.ptCentre + geometry::Vector3(u(rng), u(rng), u(rng)) * 0.1,
           geometry::Matrix3(t.matRotation * geometry::Matrix3::FromEulerAnglesXYZ(
                                                 0.005 * u(rng), 0.005 * u(rng), 0.005 * u(rng)))});
  }

  // Largest difference, over a grid on the image, between the shifts that the true lens and
  // the given one apply at a pixel (each with its own focal lengths and principal point): the
  // distortion curve in pixels.
  double CurveDifference(const geometry::Matrix3& k, const Distortion& d) const {
    const Camera straight{geometry::Point3(0, 0, 0), geometry::Matrix3()};
    auto shift = [&](const geometry::Matrix3& kk, const Distortion& dd, double u, double v) {
      const double x = (u - kk(0, 2)) / kk(0, 0), y = (v - kk(1, 2)) / kk(1, 1);
      geometry::Point2 pixel;
      EXPECT_TRUE(ProjectCalibrated(kk, dd, straight, geometry::Point3(x, -y, -1.0), pixel));
      return geometry::Point2(pixel - geometry::Point2(u, v));
    };
    double worst = 0.0;
    for (int gy = 0; gy <= 10; ++gy)
      for (int gx = 0; gx <= 10; ++gx) {
        const double u = gx * kWidth / 10.0, v = gy * kHeight / 10.0;
        worst = std::max(worst, (shift(K, distortion, u, v) - shift(k, d, u, v)).norm());
      }
    return worst;
  }
};

TEST(TSSBACalib, RecoversInteriorAndDistortionFromNominalStart) {
  const Scene scene;
  std::vector<ObjectPoint> points;
  std::vector<Camera> cameras;
  scene.Build(points, cameras, 0.3);

  geometry::Matrix3 K;  // nominal: 4 % off, square pixels, principal point at the centre
  K << 1040, 0, 640, 0, 1040, 480, 0, 0, 1;
  Distortion distortion{0, 0, 0, 0};
  geometry::Matrix3 adjusted;
  double previous = 1e11, residual = -1.0;
  for (int call = 0; call < 10; ++call) {
    int iterations = 0;
    residual = TSSBACalib(K, points, cameras, CalibSettings{}, iterations, adjusted, distortion);
    ASSERT_GT(residual, 0.0);
    K = adjusted;
    if (std::fabs(residual - previous) <= 0.01) break;
    previous = residual;
  }
  // Noise of 0.3 px gives a mean residual length near 0.3 * sqrt(pi / 2) = 0.38 px; the gross
  // errors (2 % of 19 px) add some 0.38 px.
  EXPECT_LT(residual, 0.85);
  // The scale of the block is free: the focal lengths are fixed by the pixels alone.
  EXPECT_NEAR(K(0, 0) / scene.K(0, 0), 1.0, 0.003);
  EXPECT_NEAR(K(1, 1) / scene.K(1, 1), 1.0, 0.003);
  EXPECT_NEAR(K(0, 2), scene.K(0, 2), 2.0);
  EXPECT_NEAR(K(1, 2), scene.K(1, 2), 2.0);
  EXPECT_LT(scene.CurveDifference(K, distortion), 0.5)
      << K << "\n"
      << distortion[0] << " " << distortion[1] << " " << distortion[2] << " " << distortion[3];
  for (const ObjectPoint& p : points)
    for (const Observation& o : p.arrObs) EXPECT_NEAR(o.dResLength, std::hypot(o.dResX, o.dResY), 1e-9);
}

TEST(TSSBACalib, RejectsUnusableInput) {
  const Scene scene;
  std::vector<ObjectPoint> points;
  std::vector<Camera> cameras;
  scene.Build(points, cameras, 0.0);
  geometry::Matrix3 out;
  Distortion d{};
  int iterations = 0;
  struct Case {
    const char* what;
    CalibSettings settings;
    bool dropCameras;
    bool badObservation;
  };
  CalibSettings three;
  three.nDistortion = 3;
  CalibSettings fixed;
  fixed.nMode = -2;
  for (const Case& c :
       {Case{"three distortion terms", three, false, false}, Case{"another mode", fixed, false, false},
        Case{"no camera", {}, true, false}, Case{"observation of a missing camera", {}, false, true}}) {
    std::vector<ObjectPoint> p = points;
    std::vector<Camera> cams = c.dropCameras ? std::vector<Camera>{} : cameras;
    if (c.badObservation) p[0].arrObs[0].nCamera = 99;
    EXPECT_EQ(TSSBACalib(scene.K, p, cams, c.settings, iterations, out, d), -1.0) << c.what;
    EXPECT_EQ(iterations, 0) << c.what;
  }
}

TEST(TSSBACalib, TwoTermsLeaveDecentringAsGiven) {
  const Scene scene;
  std::vector<ObjectPoint> points;
  std::vector<Camera> cameras;
  scene.Build(points, cameras, 0.2);
  CalibSettings settings;
  settings.nDistortion = 2;
  Distortion d{0, 0, 0.0012, -0.0008};
  geometry::Matrix3 out;
  int iterations = 0;
  EXPECT_GT(TSSBACalib(scene.K, points, cameras, settings, iterations, out, d), 0.0);
  EXPECT_EQ(d[2], 0.0012);
  EXPECT_EQ(d[3], -0.0008);
  EXPECT_NEAR(d[0], -0.12, 0.01);
}

}  // namespace
}  // namespace adjustment

}  // namespace pixolt
