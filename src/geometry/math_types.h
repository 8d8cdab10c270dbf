#pragma once
// Double-precision 2D/3D points, vectors and 3x3 matrices on Eigen, with the small
// set of named operations the photogrammetric code is written against.

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace pixolt {

namespace geometry {
class Point2 : public Eigen::Vector2d {
 public:
  Point2() : Eigen::Vector2d(0.0, 0.0) {}
  Point2(double x, double y) : Eigen::Vector2d(x, y) {}
  template <typename Derived>
  Point2(const Eigen::MatrixBase<Derived>& other) : Eigen::Vector2d(other) {}
  template <typename Derived>
  Point2& operator=(const Eigen::MatrixBase<Derived>& other) {
    Eigen::Vector2d::operator=(other);
    return *this;
  }
};

class Vector3 : public Eigen::Vector3d {
 public:
  Vector3() : Eigen::Vector3d(0.0, 0.0, 0.0) {}
  Vector3(double x, double y, double z) : Eigen::Vector3d(x, y, z) {}
  template <typename Derived>
  Vector3(const Eigen::MatrixBase<Derived>& other) : Eigen::Vector3d(other) {}
  template <typename Derived>
  Vector3& operator=(const Eigen::MatrixBase<Derived>& other) {
    Eigen::Vector3d::operator=(other);
    return *this;
  }

  Vector3 Cross(const Vector3& other) const { return Vector3(cross(other)); }
  double Dot(const Vector3& other) const { return dot(other); }
  double Length() const { return norm(); }
  // Scales to unit length in place; a zero vector stays zero. Returns the old length.
  double Normalize();
};

// Points and vectors share one representation; the two names keep call sites readable.
using Point3 = Vector3;

class Matrix3 : public Eigen::Matrix3d {
 public:
  // Default construction gives the identity, the neutral rotation.
  Matrix3() : Eigen::Matrix3d(Eigen::Matrix3d::Identity()) {}
  template <typename Derived>
  Matrix3(const Eigen::MatrixBase<Derived>& other) : Eigen::Matrix3d(other) {}
  template <typename Derived>
  Matrix3& operator=(const Eigen::MatrixBase<Derived>& other) {
    Eigen::Matrix3d::operator=(other);
    return *this;
  }

  Vector3 GetColumn(int c) const { return Vector3(col(c)); }
  void SetColumn(int c, const Vector3& v) { col(c) = v; }
  Vector3 GetRow(int r) const { return Vector3(row(r).transpose()); }
  void SetRow(int r, const Vector3& v) { row(r) = v.transpose(); }
  Matrix3 Transposed() const { return Matrix3(transpose()); }

  // (omega, phi, kappa) in radians with *this = Rx(omega) * Ry(phi) * Rz(kappa).
  Vector3 ToEulerAnglesXYZ() const;
  static Matrix3 FromEulerAnglesXYZ(double omega, double phi, double kappa);
};
}  // namespace geometry

}  // namespace pixolt
