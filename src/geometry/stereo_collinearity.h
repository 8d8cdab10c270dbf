#pragma once
// Intersection of the rays of one point in a stereo pair (left and right image).

#include "geometry/multi_image_intersection.h"
#include "geometry/orientation.h"

namespace pixolt {

class CStereoCollinearity {
 public:
  CStereoCollinearity(const COrientation& left, const COrientation& right) : m_left(left), m_right(right) {}

  void SetMinAngle(double radians) { m_dMinAngle = radians; }

  // The point seen at pixel `pixLeft` of the left and `pixRight` of the right image (x right,
  // y down). False under the rules of CMultiImageIntersection (near-parallel rays, a point
  // behind a camera, missing interior orientation). `rmsPixels` as there.
  bool Intersect(const geometry::Point2& pixLeft, const geometry::Point2& pixRight, geometry::Point3& point,
                 double* rmsPixels = nullptr) const;

  const COrientation& GetLeft() const { return m_left; }
  const COrientation& GetRight() const { return m_right; }

 private:
  COrientation m_left;
  COrientation m_right;
  double m_dMinAngle = CMultiImageIntersection::kDefaultMinAngle;
};

}  // namespace pixolt
