/*
 * Checks BundleAdjust on a synthetic block whose true cameras and points are known. Each test
 * fills a Block from that truth with a chosen displacement, alters the input where its case calls
 * for it, and compares the outcome with the truth or with the input. The pixels are projected from
 * the true points without noise, so an unspoiled block can be solved to almost zero residuals and
 * small tolerances hold.
 */
#include "adjustment/tssba.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "geometry/geometry_test_util.h"

namespace pixolt {

namespace adjustment {
namespace {

using geometry::test::LookAt;

// Four cameras 30 m above a gently rolling field of 60 points, all seeing every point.
struct Block {
  // Each camera aims at a ground point at a fifth of its own offset: the one at (-8, -6) looks at
  // (-1.6, -1.2), so the views are steep but converge slightly.
  Block() {
    const geometry::Point3 centres[4] = {{-8, -6, 30}, {8, -6, 31}, {8, 6, 29}, {-8, 6, 30}};
    for (const geometry::Point3& c : centres)
      truth.push_back(LookAt(c, geometry::Point3(c.x() * 0.2, c.y() * 0.2, 0), geometry::Vector3(0, 1, 0)));
    for (int i = 0; i < 60; ++i) {
      // Point 23 falls in column 3 and row 2, at x = -3.4 and y = -1.5. The sine and cosine
      // heights keep the field from being a plane.
      const int column = i % 10, row = i / 10;  // rows of ten
      const double x = -10.0 + column * 2.2, y = -7.5 + row * 3.0;
      field.emplace_back(x, y, 0.8 * std::sin(0.4 * x) + 0.5 * std::cos(0.3 * y));
    }
    // These values must agree with the interior orientation behind truth's Pt3dToPix, otherwise
    // the residuals could not fall to zero.
    K << 800, 0, 320, 0, 800, 240, 0, 0, 1;
  }

  // Point entries: the first `control` points as control points at their true position, the
  // others moved by up to `pointNoise`; cameras moved by up to `cameraNoise`.
  void Build(int control, double pointNoise, double cameraNoise, unsigned seed = 7) {
    // The fixed seed repeats the same displacements on each run. Points draw from the generator
    // before cameras, so changing the number of control points also changes how the cameras are
    // moved.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    points.clear();
    cameras.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
      ObjectPoint p;
      p.pt = field[i];
      // Control points keep standard deviations of 0 and are therefore weighted by their pixel
      // footprint. The largest double on the others means that no ground coordinate is observed.
      if (static_cast<int>(i) >= control) {
        p.pt += geometry::Vector3(u(rng), u(rng), u(rng)) * pointNoise;
        p.dStdDevXY = p.dStdDevZ = std::numeric_limits<double>::max();
      }
      for (int c = 0; c < 4; ++c) {
        Observation o;
        o.nCamera = c;
        // The pixel comes from the true point, not from the displaced p.pt. Cameras are visited in
        // order, so arrObs[k] belongs to camera k, which the tests rely on when they spoil one
        // observation.
        EXPECT_TRUE(truth[c].Pt3dToPix(field[i], o.ptPixel));
        p.arrObs.push_back(o);
      }
      points.push_back(p);
    }
    for (const COrientation& o : truth) {
      Camera c;
      c.ptCentre = o.GetN() + geometry::Vector3(u(rng), u(rng), u(rng)) * cameraNoise;
      // The small rotation is multiplied on the right of a camera-to-world matrix, so it turns the
      // camera about its own axes. A cameraNoise of 0.5 gives at most 0.005 rad per axis.
      c.matRotation =
          geometry::Matrix3(o.GetRotMat() * geometry::Matrix3::FromEulerAnglesXYZ(
                                                0.01 * u(rng) * cameraNoise, 0.01 * u(rng) * cameraNoise,
                                                0.01 * u(rng) * cameraNoise));
      cameras.push_back(c);
    }
    // Settings start afresh here, so a test has to make its own changes after Build.
    settings = Settings();
    settings.nControlPoints = control;
  }

  // The constructor fills the truth, the field and K; Build only reads them.
  std::vector<COrientation> truth;
  std::vector<geometry::Point3> field;
  geometry::Matrix3 K;
  // Working data that BundleAdjust changes in place; Build replaces it completely.
  std::vector<ObjectPoint> points;
  std::vector<Camera> cameras;
  Settings settings;
};

// The six control points lie in one row at y = -7.5, so only their differing heights keep them off
// a straight line. Without that, the block could turn about the line.
TEST(TssbaTest, ControlPointsBringABlockBackToItsTrueFrame) {
  Block b;
  b.Build(6, 0.3, 0.5);
  int iterations = -1;
  const double rms = BundleAdjust(b.K, b.points, b.cameras, b.settings, iterations);
  EXPECT_GE(rms, 0.0);
  EXPECT_LT(rms, 1e-4);
  EXPECT_GE(iterations, b.settings.nMinIterations);
  EXPECT_LE(iterations, b.settings.nMaxIterations);
  for (int c = 0; c < 4; ++c) {
    EXPECT_LT((b.cameras[c].ptCentre - b.truth[c].GetN()).norm(), 1e-4) << c;
    EXPECT_LT((b.cameras[c].matRotation - b.truth[c].GetRotMat()).norm(), 1e-5) << c;
  }
  for (std::size_t i = 0; i < b.points.size(); ++i)
    EXPECT_LT((b.points[i].pt - b.field[i]).norm(), 1e-4) << i;
}

TEST(TssbaTest, ResidualsAreProjectedMinusMeasuredThroughTheAdjustedCameras) {
  Block b;
  b.Build(6, 0.0, 0.0);
  // One measurement 3 pixels off: the adjustment spreads it, and every residual still agrees with
  // the adjusted camera under the system's projection.
  b.points[20].arrObs[1].ptPixel.x() += 3.0;
  int iterations = 0;
  const double rms = BundleAdjust(b.K, b.points, b.cameras, b.settings, iterations);
  // The shifted pixel contradicts the other rays, so the residual cannot vanish.
  ASSERT_GT(rms, 0.0);
  double sum = 0.0;
  int count = 0;
  for (const ObjectPoint& p : b.points) {
    for (const Observation& o : p.arrObs) {
      // Projecting through a separate COrientation tests the signs and axes against the system's
      // own projection instead of repeating the solver's formula.
      COrientation adjusted(1);
      adjusted.SetInterior(640, 480, 800.0, 320.0, 240.0);
      adjusted.SetN(b.cameras[o.nCamera].ptCentre);
      adjusted.SetRotMat(b.cameras[o.nCamera].matRotation);
      geometry::Point2 projected;
      ASSERT_TRUE(adjusted.Pt3dToPix(p.pt, projected));
      EXPECT_NEAR(o.dResX, projected.x() - o.ptPixel.x(), 1e-9);
      EXPECT_NEAR(o.dResY, projected.y() - o.ptPixel.y(), 1e-9);
      EXPECT_NEAR(o.dResLength, std::hypot(o.dResX, o.dResY), 1e-12);
      sum += o.dResLength * o.dResLength;
      ++count;
    }
  }
  // The mean runs over the 240 observations, not over their 480 components, which would make the
  // value smaller by the square root of 2.
  EXPECT_NEAR(rms, std::sqrt(sum / count), 1e-12);
  // The wrong measurement keeps most of its error: projected lies left of it.
  EXPECT_LT(b.points[20].arrObs[1].dResX, -1.0);
}

TEST(TssbaTest, GroundWeightsDecideHowFarAControlPointMayMove) {
  // Control point 0 has ground coordinates 0.5 m off its true place.
  auto adjustedOffset = [](double sigmaXY, int fixed) {
    // A fresh block is needed per call because BundleAdjust changes it. The returned offset is
    // near 0 when the rays win and near 0.5 when the ground coordinates win.
    Block b;
    b.Build(6, 0.0, 0.0);
    b.points[0].pt.x() += 0.5;
    b.points[0].dStdDevXY = sigmaXY;
    b.settings.bFixedControl = fixed;
    int iterations = 0;
    EXPECT_GE(BundleAdjust(b.K, b.points, b.cameras, b.settings, iterations), 0.0);
    return b.points[0].pt.x() - b.field[0].x();
  };
  // Free in X and Y: the rays put it back; held: it stays on its ground coordinates.
  EXPECT_NEAR(adjustedOffset(std::numeric_limits<double>::max(), 0), 0.0, 0.02);
  EXPECT_NEAR(adjustedOffset(0.0, 1), 0.5, 1e-12);
  // Weighted from its image scale (about 4 cm per pixel here): mostly on the ground coordinates;
  // a loose standard deviation of its own lets the rays win.
  const double weighted = adjustedOffset(0.0, 0);
  // One pixel covers about 30 / 800 = 0.0375 m, and sigma0 / dControlWeight is 5 / 10 = 0.5 pixel,
  // so the ground deviation is about 0.019 m. Moving by 0.5 m costs some 27 deviations on the
  // ground but only 13.3 / 5 = 2.7 in each image.
  EXPECT_GT(weighted, 0.3);
  EXPECT_LT(weighted, 0.5);
  EXPECT_LT(adjustedOffset(10.0, 0), 0.05);
}

TEST(TssbaTest, UnusableInputLeavesEverythingUntouched) {
  // The index and count cases sit just outside the valid range: camera 4 of four, camera -1, and
  // 61 control points among 60 points.
  const struct {
    const char* what;
    void (*spoil)(Block&);
  } cases[] = {
      {"no camera", [](Block& b) { b.cameras.clear(); }},
      {"camera index", [](Block& b) { b.points[3].arrObs[0].nCamera = 4; }},
      {"negative camera", [](Block& b) { b.points[3].arrObs[0].nCamera = -1; }},
      {"pixel", [](Block& b) { b.points[3].arrObs[0].ptPixel.x() = std::nan(""); }},
      {"point", [](Block& b) { b.points[3].pt.z() = INFINITY; }},
      {"mode", [](Block& b) { b.settings.nMode = 1; }},
      {"control count", [](Block& b) { b.settings.nControlPoints = 61; }},
      {"no observation",
       [](Block& b) {
         for (auto& p : b.points) p.arrObs.clear();
       }},
  };
  for (const auto& c : cases) {
    Block b;
    b.Build(6, 0.3, 0.5);
    c.spoil(b);
    // The copies are taken after spoiling, so the comparison shows only what BundleAdjust itself
    // changed.
    const auto pointsBefore = b.points;
    const auto camerasBefore = b.cameras;
    // Starting at 5 proves that the call itself writes the 0.
    int iterations = 5;
    EXPECT_EQ(BundleAdjust(b.K, b.points, b.cameras, b.settings, iterations), -1.0) << c.what;
    EXPECT_EQ(iterations, 0) << c.what;
    ASSERT_EQ(b.points.size(), pointsBefore.size());
    // A point that was already non-finite is exempt from the comparison.
    for (std::size_t i = 0; i < b.points.size(); ++i)
      EXPECT_TRUE(b.points[i].pt.cwiseEqual(pointsBefore[i].pt).all() || !pointsBefore[i].pt.allFinite())
          << c.what;
    for (std::size_t k = 0; k < b.cameras.size(); ++k)
      EXPECT_EQ(b.cameras[k].ptCentre, camerasBefore[k].ptCentre) << c.what;
  }
}

TEST(TssbaTest, IterationsRespectTheLimitsAndReportProgress) {
  Block b;
  b.Build(6, 0.3, 0.5);
  // Limits this close leave only 3 or 4 as valid iteration counts, and the upper one is also the
  // range that progress must report.
  b.settings.nMinIterations = 3;
  b.settings.nMaxIterations = 4;
  int calls = 0, last = -1, range = 0;
  int iterations = 0;
  BundleAdjust(b.K, b.points, b.cameras, b.settings, iterations,
               [&](int position, int r, const std::string& text) {
                 ++calls;
                 // Equal positions are accepted, so a repeated report passes but a step backwards
                 // does not.
                 EXPECT_GE(position, last);
                 last = position;
                 range = r;
                 EXPECT_EQ(text, "Bundle adjustment");
               });
  EXPECT_GE(iterations, 3);
  EXPECT_LE(iterations, 4);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(range, 4);
  EXPECT_LE(last, 4);
}

}  // namespace
}  // namespace adjustment

}  // namespace pixolt
