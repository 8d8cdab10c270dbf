#include "engine/reprojection_cost.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace pixolt::engine {
namespace {

struct Case {
  const char* name;
  double pose[6];
  double X[3];
  double f, k1, k2;
  double weight;
};

// The closed-form Jacobians against automatic differentiation of the same residual with the
// interior free, whose pose and point columns must agree: rotations from none (the series branch)
// to near a half turn, strong barrel and pincushion distortion, points far off the axis, and
// residuals weighted down as a coarse keypoint's are.
TEST(ReprojectionCostTest, AnalyticJacobiansMatchAutomaticDifferentiation) {
  const Case cases[] = {
      {"identity", {0, 0, 0, 0.1, -0.2, 0.3}, {0.4, -0.3, 5.0}, 1000.0, 0.0, 0.0, 1.0},
      {"tiny rotation", {1e-6, -2e-6, 5e-7, 1.0, 2.0, 3.0}, {-0.5, 0.7, 8.0}, 2905.88, -0.16, 0.02, 1.0},
      {"general", {0.3, -0.5, 0.2, -0.4, 0.1, 2.0}, {1.2, -0.8, 4.0}, 660.0, -0.19, 0.05, 0.25},
      {"near half turn", {2.9, 0.4, -0.3, 0.2, 0.3, 6.0}, {0.5, 1.5, -2.0}, 3500.0, 0.12, -0.03, 1.0},
      {"far off axis", {-0.1, 0.2, 0.05, 0.0, 0.0, 1.0}, {2.0, 1.5, 2.0}, 800.0, -0.3, 0.1, 0.4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double u = 12.5, v = -40.25;
    double intr[3] = {c.f, c.k1, c.k2};
    ceres::AutoDiffCostFunction<ReprojectionCost, 2, 6, 3, 3> autodiff(new ReprojectionCost(u, v, c.weight));
    FixedInteriorAnalyticCost analytic(u, v, c.f, c.k1, c.k2, c.weight);

    const double* params[3] = {c.pose, c.X, intr};
    double ra[2], rb[2], ja0[12], ja1[6], ja2[6], jb0[12], jb1[6];
    double* ja[3] = {ja0, ja1, ja2};
    double* jb[2] = {jb0, jb1};
    ASSERT_TRUE(autodiff.Evaluate(params, ra, ja));
    ASSERT_TRUE(analytic.Evaluate(params, rb, jb));
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(rb[k], ra[k], 1e-9 * (1.0 + std::abs(ra[k])));
    // The weight scales the plain residual.
    double plain[2];
    ReprojectionResidual(c.pose, c.X, c.f, c.k1, c.k2, u, v, plain);
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(ra[k], c.weight * plain[k], 1e-9 * (1.0 + std::abs(plain[k])));
    // Relative to the largest entry of each block: derivatives span several orders of magnitude.
    auto scale = [](const double* j, int n) {
      double m = 0.0;
      for (int k = 0; k < n; ++k) m = std::max(m, std::abs(j[k]));
      return m;
    };
    const double s0 = scale(ja0, 12), s1 = scale(ja1, 6);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(jb0[k], ja0[k], 1e-7 * s0) << "pose entry " << k;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(jb1[k], ja1[k], 1e-9 * s1) << "point entry " << k;

    // Residuals alone, and one Jacobian block alone, as the solver asks for them.
    double rc[2], jc1[6];
    ASSERT_TRUE(analytic.Evaluate(params, rc, nullptr));
    EXPECT_EQ(rc[0], rb[0]);
    EXPECT_EQ(rc[1], rb[1]);
    double* jc[2] = {nullptr, jc1};
    ASSERT_TRUE(analytic.Evaluate(params, rc, jc));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(jc1[k], jb1[k]);
  }
}

}  // namespace
}  // namespace pixolt::engine
