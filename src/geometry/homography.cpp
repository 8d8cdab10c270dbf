#include "geometry/homography.h"

#include <Eigen/LU>
#include <Eigen/SVD>
#include <algorithm>
#include <cmath>

namespace pixolt {

namespace {

// Three points count as collinear when the triangle they span is thinner than this fraction
// of the square of its longest side.
constexpr double kCollinearRatio = 1e-9;

bool AnyThreeCollinear(const geometry::Point2* p) {
  for (int skip = 0; skip < 4; ++skip) {
    geometry::Point2 t[3];
    for (int i = 0, k = 0; i < 4; ++i)
      if (i != skip) t[k++] = p[i];
    const Eigen::Vector2d u = t[1] - t[0], v = t[2] - t[0], w = t[2] - t[1];
    const double area2 = std::abs(u.x() * v.y() - u.y() * v.x());
    const double longest = std::max({u.squaredNorm(), v.squaredNorm(), w.squaredNorm()});
    if (!(area2 > kCollinearRatio * longest)) return true;
  }
  return false;
}

// Similarity that moves the points' centroid to the origin and their mean distance to sqrt(2)
// (Hartley), so that the linear system is well conditioned for pixel-sized coordinates.
Eigen::Matrix3d Normaliser(const geometry::Point2* p) {
  Eigen::Vector2d centroid = Eigen::Vector2d::Zero();
  for (int i = 0; i < 4; ++i) centroid += p[i];
  centroid /= 4.0;
  double meanDistance = 0.0;
  for (int i = 0; i < 4; ++i) meanDistance += (p[i] - centroid).norm();
  meanDistance /= 4.0;
  const double s = std::sqrt(2.0) / meanDistance;
  Eigen::Matrix3d t;
  t << s, 0, -s * centroid.x(), 0, s, -s * centroid.y(), 0, 0, 1;
  return t;
}

}  // namespace

CHomography::CHomography(const std::array<geometry::Point2, 4>& source,
                         const std::array<geometry::Point2, 4>& target) {
  Build(source.data(), target.data());
}

CHomography::CHomography(int count, const geometry::Point2* source, const geometry::Point2* target) {
  if (count == 4 && source && target) Build(source, target);
}

void CHomography::Build(const geometry::Point2* source, const geometry::Point2* target) {
  for (int i = 0; i < 4; ++i)
    if (!source[i].allFinite() || !target[i].allFinite()) return;
  if (AnyThreeCollinear(source) || AnyThreeCollinear(target)) return;

  const Eigen::Matrix3d ts = Normaliser(source);
  const Eigen::Matrix3d tt = Normaliser(target);
  // Direct linear transform: two rows per correspondence, h the null vector of the 8 x 9 system.
  Eigen::Matrix<double, 9, 9> a = Eigen::Matrix<double, 9, 9>::Zero();
  for (int i = 0; i < 4; ++i) {
    const Eigen::Vector3d s = ts * Eigen::Vector3d(source[i].x(), source[i].y(), 1.0);
    const Eigen::Vector3d t = tt * Eigen::Vector3d(target[i].x(), target[i].y(), 1.0);
    const double x = s.x() / s.z(), y = s.y() / s.z(), u = t.x() / t.z(), v = t.y() / t.z();
    a.row(2 * i) << -x, -y, -1, 0, 0, 0, u * x, u * y, u;
    a.row(2 * i + 1) << 0, 0, 0, -x, -y, -1, v * x, v * y, v;
  }
  Eigen::JacobiSVD<Eigen::Matrix<double, 9, 9>> svd(a, Eigen::ComputeFullV);
  const Eigen::Matrix<double, 9, 1> h = svd.matrixV().col(8);
  Eigen::Matrix3d hn;
  hn << h(0), h(1), h(2), h(3), h(4), h(5), h(6), h(7), h(8);
  const Eigen::Matrix3d hm = tt.inverse() * hn * ts;
  const double norm = hm.norm();
  if (!(norm > 0.0) || !hm.allFinite()) return;
  m_matH = hm / norm;
  m_bValid = true;
  // Four points in general position are mapped exactly; a miss means the solution broke down.
  double extent = 0.0;
  for (int i = 1; i < 4; ++i) extent = std::max(extent, (target[i] - target[0]).norm());
  for (int i = 0; i < 4; ++i) {
    geometry::Point2 mapped;
    if (!Map(source[i], mapped) || !((mapped - target[i]).norm() <= 1e-6 * extent)) {
      m_matH.setZero();
      m_bValid = false;
      return;
    }
  }
}

bool CHomography::Map(const geometry::Point2& source, geometry::Point2& target) const {
  if (!m_bValid) return false;
  const Eigen::Vector3d p = m_matH * Eigen::Vector3d(source.x(), source.y(), 1.0);
  const double scale =
      std::abs(m_matH(2, 0) * source.x()) + std::abs(m_matH(2, 1) * source.y()) + std::abs(m_matH(2, 2));
  if (!(std::abs(p.z()) > 1e-14 * scale)) return false;
  const geometry::Point2 result(p.x() / p.z(), p.y() / p.z());
  if (!result.allFinite()) return false;
  target = result;
  return true;
}

}  // namespace pixolt
