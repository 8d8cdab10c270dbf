#pragma once
// A user coordinate system: a named frame placed in the world by an origin and a 3x3 matrix
// whose columns are the frame's axes in the world. A point p of the frame is the world point
//   P = origin + A p.
// A may carry a uniform scale (a similarity transform built from a 4x4 matrix); points use A
// as it is, orientations use its rotation part (see UCSToWCS for orientations).

#include <string>
#include <vector>

#include "geometry/math_types.h"
#include "geometry/orientation.h"

namespace pixolt {

class CUCS {
 public:
  // The world frame itself.
  CUCS() = default;
  // From the axes in the world; each axis is scaled to unit length (the axes are directions).
  CUCS(std::string name, const geometry::Point3& origin, const geometry::Vector3& xAxis,
       const geometry::Vector3& yAxis, const geometry::Vector3& zAxis);
  // From a matrix whose columns are the axes, used as given (a uniform scale is allowed).
  CUCS(std::string name, const geometry::Point3& origin, const geometry::Matrix3& axes);
  // From a 4x4 transform (frame to world): the upper-left 3x3 block as the axes, the last
  // column as the origin; the bottom row is ignored.
  static CUCS FromTransform(std::string name, const Eigen::Matrix4d& transform);

  const std::string& GetName() const { return m_strName; }
  const geometry::Point3& GetOrigin() const { return m_ptOrigin; }
  const geometry::Matrix3& GetMatrix() const { return m_matAxes; }
  // False when the matrix cannot be inverted (degenerate axes); WCSToUCS then gives NaN.
  bool IsValid() const { return m_bValid; }

  geometry::Point3 UCSToWCS(const geometry::Point3& point) const;
  geometry::Point3 WCSToUCS(const geometry::Point3& point) const;

  // Orientations in place: C' = origin + A C, M' = R M with R the rotation of A (A / scale for a
  // similarity, the nearest rotation otherwise). False, and nothing changed, when A is singular
  // or a reflection (it would make the cameras left-handed).
  bool UCSToWCS(std::vector<COrientation>& orientations) const;
  bool WCSToUCS(std::vector<COrientation>& orientations) const;
  // The same for orientations held elsewhere (image records); null entries are skipped.
  bool UCSToWCS(const std::vector<COrientation*>& orientations) const;
  bool WCSToUCS(const std::vector<COrientation*>& orientations) const;

 private:
  bool RotationPart(geometry::Matrix3& rotation) const;
  void ToWorld(const geometry::Matrix3& rotation, COrientation& orientation) const;
  void FromWorld(const geometry::Matrix3& rotation, COrientation& orientation) const;
  void UpdateInverse();

  std::string m_strName;
  geometry::Point3 m_ptOrigin;
  geometry::Matrix3 m_matAxes;     // columns: the frame's axes in the world
  geometry::Matrix3 m_matInverse;  // of m_matAxes, NaN when it has none
  bool m_bValid = true;
};

}  // namespace pixolt
