#pragma once
// Reprojection residuals of the bundle adjustment: the pose (angle-axis rotation, translation),
// the point, and the interior orientation (focal length, two radial terms) map a point to the
// pixel relative to the principal point (see reconstruction.h for the model).

#include <ceres/ceres.h>
#include <ceres/rotation.h>

namespace pixolt {

namespace engine {

// Residual of the observation (u, v), relative to the principal point, of point X seen from the
// pose through focal length f and two radial terms.
template <typename T, typename I>
void ReprojectionResidual(const T* pose, const T* X, const I& f, const I& k1, const I& k2, double u, double v,
                          T* r) {
  T p[3];
  ceres::AngleAxisRotatePoint(pose, X, p);
  p[0] += pose[3];
  p[1] += pose[4];
  p[2] += pose[5];
  const T xn = p[0] / p[2];
  const T yn = p[1] / p[2];
  const T r2 = xn * xn + yn * yn;
  const T d = T(1.0) + k1 * r2 + k2 * r2 * r2;
  r[0] = f * d * xn - T(u);
  r[1] = f * d * yn - T(v);
}

// With the interior orientation free (parameter blocks: pose 6, point 3, interior 3). Both costs
// multiply the residual by `weight`, the inverse of the observation's expected error relative to
// a keypoint at the detector's base scale.
struct ReprojectionCost {
  ReprojectionCost(double u, double v, double weight = 1.0) : u(u), v(v), w(weight) {}
  template <typename T>
  bool operator()(const T* pose, const T* X, const T* intr, T* r) const {
    ReprojectionResidual(pose, X, intr[0], intr[1], intr[2], u, v, r);
    r[0] *= T(w);
    r[1] *= T(w);
    return true;
  }
  double u, v;  // observation relative to the principal point, pixels
  double w;
};

// The same residual with the interior orientation held constant (pose 6, point 3) and its
// Jacobians written out: a large block spends most of its adjustment evaluating this residual,
// and the dual-number arithmetic of automatic differentiation costs several times the closed
// form. Holding the interior constant also lets the solver use its specialised elimination for
// 6-parameter cameras.
class FixedInteriorAnalyticCost : public ceres::SizedCostFunction<2, 6, 3> {
 public:
  FixedInteriorAnalyticCost(double u, double v, double f, double k1, double k2, double weight = 1.0)
      : m_u(u), m_v(v), m_f(f), m_k1(k1), m_k2(k2), m_w(weight) {}
  bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override;

 private:
  double m_u, m_v, m_f, m_k1, m_k2, m_w;
};

}  // namespace engine

}  // namespace pixolt
