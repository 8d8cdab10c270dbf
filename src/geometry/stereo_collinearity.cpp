#include "geometry/stereo_collinearity.h"

namespace pixolt {

bool CStereoCollinearity::Intersect(const Point2& pixLeft, const Point2& pixRight, Point3& point,
                                    double* rmsPixels) const {
  return CMultiImageIntersection::IntersectPair({&m_left, pixLeft}, {&m_right, pixRight}, point, rmsPixels,
                                                m_dMinAngle);
}

}  // namespace pixolt
