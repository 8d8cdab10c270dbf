#include "geometry/math_types.h"

#include <algorithm>
#include <cmath>

namespace pixolt {

double geometry::Vector3::Normalize() {
  const double length = norm();
  if (length > 0.0) *this /= length;
  return length;
}

// With M = Rx(omega) Ry(phi) Rz(kappa):
//   M(0,0) =  cos(phi) cos(kappa)   M(0,1) = -cos(phi) sin(kappa)   M(0,2) = sin(phi)
//   M(1,2) = -sin(omega) cos(phi)   M(2,2) =  cos(omega) cos(phi)
geometry::Vector3 geometry::Matrix3::ToEulerAnglesXYZ() const {
  const geometry::Matrix3& m = *this;
  const double cosPhi = std::hypot(m(0, 0), m(0, 1));
  // atan2 keeps phi accurate near +-90 degrees, where asin(M(0,2)) loses half the digits.
  const double phi = std::atan2(m(0, 2), cosPhi);
  // Below this cos(phi) the rows that carry omega and kappa separately are pure rounding noise.
  constexpr double kGimbalCos = 1e-12;
  if (cosPhi > kGimbalCos) {
    const double omega = std::atan2(-m(1, 2), m(2, 2));
    const double kappa = std::atan2(-m(0, 1), m(0, 0));
    return geometry::Vector3(omega, phi, kappa);
  }
  // Gimbal lock: only omega + kappa (phi = +90 degrees) or omega - kappa (phi = -90 degrees) is
  // defined. Kappa is set to 0 and omega carries the whole turn; then
  // M(1,1) = cos(omega) and M(2,1) = sin(omega) for either sign of phi.
  const double omega = std::atan2(m(2, 1), m(1, 1));
  return geometry::Vector3(omega, phi, 0.0);
}

geometry::Matrix3 geometry::Matrix3::FromEulerAnglesXYZ(double omega, double phi, double kappa) {
  const Eigen::Matrix3d r =
      (Eigen::AngleAxisd(omega, Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(phi, Eigen::Vector3d::UnitY()) *
       Eigen::AngleAxisd(kappa, Eigen::Vector3d::UnitZ()))
          .toRotationMatrix();
  return geometry::Matrix3(r);
}

}  // namespace pixolt
