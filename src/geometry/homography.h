#pragma once
// The plane projective map (homography) that takes four source points to four target points.

#include <array>

#include "geometry/math_types.h"

namespace pixolt {

class CHomography {
 public:
  CHomography(const std::array<geometry::Point2, 4>& source, const std::array<geometry::Point2, 4>& target);
  // The historical form: a point count (must be 4) and two arrays of that many points.
  CHomography(int count, const geometry::Point2* source, const geometry::Point2* target);

  // False when the points admit no unique homography: a count other than 4, three source or
  // three target points on one line (coincident points included), non-finite coordinates.
  bool IsValid() const { return m_bValid; }

  // The target-side image of a source point; false for an invalid homography and for a point
  // on the line that the map sends to infinity.
  bool Map(const geometry::Point2& source, geometry::Point2& target) const;

  // H with target ~ H (x, y, 1)^T, normalised to unit Frobenius norm (zero when invalid).
  const Eigen::Matrix3d& GetMatrix() const { return m_matH; }

 private:
  void Build(const geometry::Point2* source, const geometry::Point2* target);

  Eigen::Matrix3d m_matH = Eigen::Matrix3d::Zero();
  bool m_bValid = false;
};

}  // namespace pixolt
