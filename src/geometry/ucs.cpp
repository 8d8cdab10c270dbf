/*
 * Moves points and camera orientations between a user frame and the world. Both constructors that
 * take axes end in UpdateInverse, which sets the validity flag and the cached inverse that
 * WCSToUCS relies on, so code that changes the axes must call it again. Points go through the full
 * matrix with its scale, while orientations move their centre that way and turn by RotationPart.
 */
#include "geometry/ucs.h"

#include <Eigen/LU>
#include <Eigen/SVD>
#include <cmath>
#include <limits>
#include <utility>

namespace pixolt {

namespace {

geometry::Vector3 Unit(geometry::Vector3 v) {
  v.Normalize();
  return v;
}

// Relative size below which the axes no longer span space.
constexpr double kSingularDeterminant = 1e-12;

}  // namespace

CUCS::CUCS(std::string name, const geometry::Point3& origin, const geometry::Vector3& xAxis,
           const geometry::Vector3& yAxis, const geometry::Vector3& zAxis)
    : m_strName(std::move(name)), m_ptOrigin(origin) {
  m_matAxes.SetColumn(0, Unit(xAxis));
  m_matAxes.SetColumn(1, Unit(yAxis));
  m_matAxes.SetColumn(2, Unit(zAxis));
  UpdateInverse();
}

CUCS::CUCS(std::string name, const geometry::Point3& origin, const geometry::Matrix3& axes)
    : m_strName(std::move(name)), m_ptOrigin(origin), m_matAxes(axes) {
  UpdateInverse();
}

CUCS CUCS::FromTransform(std::string name, const Eigen::Matrix4d& transform) {
  return CUCS(std::move(name), geometry::Point3(transform.block<3, 1>(0, 3)),
              geometry::Matrix3(transform.block<3, 3>(0, 0)));
}

void CUCS::UpdateInverse() {
  // The determinant is measured against the product of the column lengths, so uniform scale does
  // not matter: right-angled axes of length 0.001 give 1e-9 for both, far above the limit of 1e-12
  // * 1e-9.
  const double scale = m_matAxes.colwise().norm().prod();
  m_bValid = scale > 0.0 && std::isfinite(scale) && m_matAxes.allFinite() &&
             std::abs(m_matAxes.determinant()) > kSingularDeterminant * scale;
  m_matInverse = m_bValid
                     ? geometry::Matrix3(m_matAxes.inverse())
                     : geometry::Matrix3(Eigen::Matrix3d::Constant(std::numeric_limits<double>::quiet_NaN()));
}

geometry::Point3 CUCS::UCSToWCS(const geometry::Point3& point) const {
  return geometry::Point3(m_ptOrigin + m_matAxes * point);
}

geometry::Point3 CUCS::WCSToUCS(const geometry::Point3& point) const {
  return geometry::Point3(m_matInverse * (point - m_ptOrigin));
}

bool CUCS::RotationPart(geometry::Matrix3& rotation) const {
  // With a positive determinant, U V^T below is a proper rotation and not a mirror image.
  if (!IsValid() || m_matAxes.determinant() <= 0.0) return false;
  // Polar decomposition: for s R the SVD gives U S V^T with U V^T = R exactly.
  Eigen::JacobiSVD<Eigen::Matrix3d> svd(m_matAxes, Eigen::ComputeFullU | Eigen::ComputeFullV);
  rotation = geometry::Matrix3(svd.matrixU() * svd.matrixV().transpose());
  return true;
}

void CUCS::ToWorld(const geometry::Matrix3& rotation, COrientation& orientation) const {
  // For A = 2 R the centre is moved with the doubled matrix, but the camera axes only turn and
  // keep their length.
  orientation.SetN(UCSToWCS(orientation.GetN()));
  orientation.SetRotMat(geometry::Matrix3(rotation * orientation.GetRotMat()));
}

void CUCS::FromWorld(const geometry::Matrix3& rotation, COrientation& orientation) const {
  orientation.SetN(WCSToUCS(orientation.GetN()));
  // The transpose of a rotation is its inverse, so this undoes the product made in ToWorld.
  orientation.SetRotMat(geometry::Matrix3(rotation.transpose() * orientation.GetRotMat()));
}

bool CUCS::UCSToWCS(std::vector<COrientation>& orientations) const {
  geometry::Matrix3 rotation;
  // Settled before the loop, so a refusal cannot leave the list half converted.
  if (!RotationPart(rotation)) return false;
  for (COrientation& o : orientations) ToWorld(rotation, o);
  return true;
}

bool CUCS::WCSToUCS(std::vector<COrientation>& orientations) const {
  geometry::Matrix3 rotation;
  if (!RotationPart(rotation)) return false;
  for (COrientation& o : orientations) FromWorld(rotation, o);
  return true;
}

bool CUCS::UCSToWCS(const std::vector<COrientation*>& orientations) const {
  geometry::Matrix3 rotation;
  if (!RotationPart(rotation)) return false;
  for (COrientation* o : orientations)
    if (o) ToWorld(rotation, *o);
  return true;
}

bool CUCS::WCSToUCS(const std::vector<COrientation*>& orientations) const {
  geometry::Matrix3 rotation;
  if (!RotationPart(rotation)) return false;
  for (COrientation* o : orientations)
    if (o) FromWorld(rotation, *o);
  return true;
}

}  // namespace pixolt
