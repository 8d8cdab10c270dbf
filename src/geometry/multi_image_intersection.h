#pragma once
// Least-squares intersection of the viewing rays of one point seen in several images.
//
// The point X minimises the sum of squared distances to the rays (C_i, d_i):
//   sum_i (I - d_i d_i^T) X = sum_i (I - d_i d_i^T) C_i.
// It is rejected (false) when
//  - fewer than two rays are usable (an image without interior orientation, a non-finite pixel),
//  - the rays are near-parallel: the smallest eigenvalue of the normal matrix
//    sum_i (I - d_i d_i^T) is below 1 - cos(minimum angle). For two rays that eigenvalue is
//    exactly 1 - cos(angle between the rays); more rays only raise it. The default minimum angle
//    is kDefaultMinAngle (0.001 rad, about 0.06 degrees: below it a pixel of noise moves the
//    point by more than a thousand times the baseline),
//  - the point lies on or behind the camera of any ray (diverging rays have no intersection).

#include <optional>
#include <vector>

#include "geometry/math_types.h"
#include "geometry/orientation.h"

namespace pixolt {

// One observation of a point: the image orientation and the pixel (x right, y down).
struct CImageObservation {
  const COrientation* pOrientation = nullptr;
  geometry::Point2 ptPixel;
};

class CMultiImageIntersection {
 public:
  static constexpr double kDefaultMinAngle = 1e-3;  // radians

  explicit CMultiImageIntersection(std::vector<COrientation> orientations);
  // The historical form: a count and an array of that many orientations (copied).
  CMultiImageIntersection(int count, const COrientation* orientations);

  int GetCount() const { return static_cast<int>(m_arrOrientations.size()); }
  const COrientation& GetOrientation(int i) const { return m_arrOrientations[i]; }
  void SetMinAngle(double radians) { m_dMinAngle = radians; }
  double GetMinAngle() const { return m_dMinAngle; }

  // One entry per image, in the order of the orientations: the pixel, or null / nullopt where
  // the image does not see the point. A list of another length fails. On success `point` gets
  // the intersection and, when given, `rmsPixels` the root-mean-square reprojection error.
  bool Intersect(const std::vector<const geometry::Point2*>& pixels, geometry::Point3& point,
                 double* rmsPixels = nullptr) const;
  bool Intersect(const std::vector<std::optional<geometry::Point2>>& pixels, geometry::Point3& point,
                 double* rmsPixels = nullptr) const;

  // The same for a plain list of observations (each orientation must outlive the call).
  static bool IntersectObservations(const std::vector<CImageObservation>& observations,
                                    geometry::Point3& point, double* rmsPixels = nullptr,
                                    double minAngle = kDefaultMinAngle);
  // Two observations without any allocation (dense stereo calls this per pixel).
  static bool IntersectPair(const CImageObservation& first, const CImageObservation& second,
                            geometry::Point3& point, double* rmsPixels = nullptr,
                            double minAngle = kDefaultMinAngle);

 private:
  std::vector<COrientation> m_arrOrientations;
  double m_dMinAngle = kDefaultMinAngle;
};

}  // namespace pixolt
