/*
 * Evaluates the weighted reprojection residual and its hand-derived Jacobians for a pose and a
 * point. The derivatives are chained from pixel to normalised coordinates to camera-space point,
 * and from there to the pose and point blocks. The residual formula and the derivatives must be
 * changed together, or the solver gets wrong gradients.
 */
#include "engine/reprojection_cost.h"

#include <cmath>

#include <Eigen/Core>

namespace pixolt {

namespace engine {
namespace {

// Skew(a) * b equals the cross product a x b.
Eigen::Matrix3d Skew(const Eigen::Vector3d& a) {
  Eigen::Matrix3d m;
  m << 0.0, -a.z(), a.y(), a.z(), 0.0, -a.x(), -a.y(), a.x(), 0.0;
  return m;
}

// Left Jacobian of the rotation exponential: R(w + dw) = Exp(J dw) R(w) to first order.
Eigen::Matrix3d LeftJacobian(const Eigen::Vector3d& w) {
  const double t2 = w.squaredNorm();
  double c1, c2;
  if (t2 < 1e-8) {  // series: the closed forms lose every digit near zero
    c1 = 0.5 - t2 / 24.0;
    c2 = 1.0 / 6.0 - t2 / 120.0;
  } else {
    const double t = std::sqrt(t2);
    c1 = (1.0 - std::cos(t)) / t2;
    c2 = (t - std::sin(t)) / (t2 * t);
  }
  const Eigen::Matrix3d W = Skew(w);
  return Eigen::Matrix3d::Identity() + c1 * W + c2 * W * W;
}

}  // namespace

bool FixedInteriorAnalyticCost::Evaluate(double const* const* parameters, double* residuals,
                                         double** jacobians) const {
  const double* pose = parameters[0];
  const Eigen::Map<const Eigen::Vector3d> X(parameters[1]);
  double rm[9];
  ceres::AngleAxisToRotationMatrix(pose, ceres::ColumnMajorAdapter3x3(rm));
  const Eigen::Map<const Eigen::Matrix3d> R(rm);
  const Eigen::Vector3d rx = R * X;
  const Eigen::Vector3d p = rx + Eigen::Vector3d(pose[3], pose[4], pose[5]);
  const double iz = 1.0 / p.z();
  const double xn = p.x() * iz, yn = p.y() * iz;
  const double r2 = xn * xn + yn * yn;
  const double d = 1.0 + m_k1 * r2 + m_k2 * r2 * r2;
  residuals[0] = m_w * (m_f * d * xn - m_u);
  residuals[1] = m_w * (m_f * d * yn - m_v);
  // Ceres passes null for Jacobians it does not need, as a whole or per block.
  if (!jacobians || (!jacobians[0] && !jacobians[1])) return true;

  // d(residual)/d(xn, yn), then d(xn, yn)/dp.
  const double a = 2.0 * (m_k1 + 2.0 * m_k2 * r2);
  Eigen::Matrix2d dn;
  // The distortion factor changes by a * xn per unit of xn, so the derivative of d * xn is d + a *
  // xn * xn.
  dn << m_f * (d + a * xn * xn), m_f * a * xn * yn, m_f * a * xn * yn, m_f * (d + a * yn * yn);
  Eigen::Matrix<double, 2, 3> np;
  np << iz, 0.0, -xn * iz, 0.0, iz, -yn * iz;
  const Eigen::Matrix<double, 2, 3> dp = m_w * dn * np;

  if (jacobians[0]) {
    Eigen::Map<Eigen::Matrix<double, 2, 6, Eigen::RowMajor>> J(jacobians[0]);
    const Eigen::Vector3d w(pose[0], pose[1], pose[2]);
    // A small rotation e moves rx by e x rx, which is -Skew(rx) * e; LeftJacobian turns a step of
    // the angle-axis parameters into that e.
    J.leftCols<3>() = dp * (-Skew(rx) * LeftJacobian(w));
    J.rightCols<3>() = dp;
  }
  if (jacobians[1]) {
    Eigen::Map<Eigen::Matrix<double, 2, 3, Eigen::RowMajor>> J(jacobians[1]);
    J = dp * R;
  }
  return true;
}

}  // namespace engine

}  // namespace pixolt
