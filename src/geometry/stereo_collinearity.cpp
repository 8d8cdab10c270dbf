/*
 * Pairs each pixel with its own image's orientation and leaves the ray intersection, including the
 * minimum angle test, to CMultiImageIntersection.
 */
#include "geometry/stereo_collinearity.h"

namespace pixolt {

bool CStereoCollinearity::Intersect(const geometry::Point2& pixLeft, const geometry::Point2& pixRight,
                                    geometry::Point3& point, double* rmsPixels) const {
  return CMultiImageIntersection::IntersectPair({&m_left, pixLeft}, {&m_right, pixRight}, point, rmsPixels,
                                                m_dMinAngle);
}

}  // namespace pixolt
