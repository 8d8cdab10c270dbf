/*
 * Turns pixels into viewing rays and finds the 3D point closest to those rays in the least-squares
 * sense. Both Intersect overloads pair their pixels with the stored orientations and hand the list
 * to IntersectObservations, which drops entries that MakeRay refuses. Two remaining rays go to the
 * closed form of IntersectPair, three or more to the normal equations of IntersectMany. Results
 * are built in locals, so a failed call leaves the caller's point and error value unchanged.
 */
#include "geometry/multi_image_intersection.h"

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <cmath>

namespace pixolt {

namespace {

struct Ray {
  geometry::Point3 centre;
  geometry::Vector3 direction;  // unit
};

// Two rays: the midpoint of their common perpendicular, which is the least-squares point.
bool IntersectTwo(const Ray& a, const Ray& b, double minEigenvalue, geometry::Point3& point) {
  // The absolute value makes opposite directions count as parallel too. With the default minimum
  // angle of 0.001 rad the limit is 1 - cos(0.001), about 5e-7; a positive limit also keeps denom
  // below away from zero.
  const double cosAngle = a.direction.Dot(b.direction);
  // The smallest eigenvalue of the normal matrix of two rays is 1 - |cos(angle)|.
  if (1.0 - std::abs(cosAngle) < minEigenvalue) return false;
  const geometry::Vector3 w(a.centre - b.centre);
  const double da = a.direction.Dot(w);
  const double db = b.direction.Dot(w);
  const double denom = 1.0 - cosAngle * cosAngle;
  // Setting the derivatives of |w + s a - t b|^2 to zero gives s and t. Centres (0,0,0) and
  // (6,0,0) with directions (0.6,0.8,0) and (-0.6,0.8,0) have cosAngle 0.28, da -3.6, db 3.6 and
  // denom 0.9216, so s = t = 5 and the point is (3,4,0).
  const double s = (cosAngle * db - da) / denom;  // along ray a
  const double t = (db - cosAngle * da) / denom;  // along ray b
  // The negated comparison refuses NaN as well as a point on or behind a camera.
  if (!(s > 0.0) || !(t > 0.0)) return false;
  point = geometry::Point3(0.5 * (a.centre + s * a.direction + b.centre + t * b.direction));
  return true;
}

// Needs a non-empty list, since it divides by the number of rays.
bool IntersectMany(const std::vector<Ray>& rays, double minEigenvalue, geometry::Point3& point) {
  // Centres relative to their mean keep the normal equations well scaled far from the origin.
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const Ray& r : rays) mean += r.centre;
  mean /= static_cast<double>(rays.size());
  Eigen::Matrix3d normal = Eigen::Matrix3d::Zero();
  Eigen::Vector3d rhs = Eigen::Vector3d::Zero();
  for (const Ray& r : rays) {
    // Removes the part of a vector that runs along the ray, leaving its offset from the ray. A ray
    // along z gives diag(1,1,0): it fixes x and y but says nothing about depth.
    const Eigen::Matrix3d projector = Eigen::Matrix3d::Identity() - r.direction * r.direction.transpose();
    normal += projector;
    rhs += projector * (r.centre - mean);
  }
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> eigen;
  eigen.computeDirect(normal, Eigen::EigenvaluesOnly);
  // Eigenvalues come in ascending order, so index 0 is the weakest direction. Three rays along z
  // sum to diag(3,3,0) and fail here, before the solve would meet a singular matrix.
  if (eigen.info() != Eigen::Success || !(eigen.eigenvalues()(0) >= minEigenvalue)) return false;
  const Eigen::Vector3d x = normal.ldlt().solve(rhs) + mean;
  if (!x.allFinite()) return false;
  for (const Ray& r : rays)
    if (!((x - r.centre).dot(r.direction) > 0.0)) return false;
  point = geometry::Point3(x);
  return true;
}

// The ray of an observation; false when it gives none.
bool MakeRay(const CImageObservation& obs, Ray& ray) {
  if (!obs.pOrientation || !obs.pOrientation->HasInterior()) return false;
  if (!std::isfinite(obs.ptPixel.x()) || !std::isfinite(obs.ptPixel.y())) return false;
  const geometry::Vector3 direction = obs.pOrientation->PixToVec3d(obs.ptPixel);
  // The formulas above rely on unit directions and nothing here rescales them; this test only
  // refuses a vector that is far too short, such as zero.
  if (!direction.allFinite() || direction.Length() < 0.5) return false;
  ray = {obs.pOrientation->GetN(), direction};
  return true;
}

// Clears ok on failure but never sets it, so the caller starts with true and can sum several calls
// before looking at it once.
double SquaredReprojection(const CImageObservation& obs, const geometry::Point3& point, bool& ok) {
  geometry::Point2 projected;
  if (!obs.pOrientation->Pt3dToPix(point, projected)) {
    ok = false;
    return 0.0;
  }
  return (projected - obs.ptPixel).squaredNorm();
}

// The observations of the images that see the point: pixels[i] (a pointer or an optional) is
// empty for an image that does not.
template <class Pixels>
std::vector<CImageObservation> ObservationsOf(const std::vector<COrientation>& orientations,
                                              const Pixels& pixels) {
  // The observations point into the caller's orientations, which must outlive them. The index is
  // shared by both lists, so pixels must not be longer than orientations.
  std::vector<CImageObservation> observations;
  for (size_t i = 0; i < pixels.size(); ++i)
    if (pixels[i]) observations.push_back({&orientations[i], *pixels[i]});
  return observations;
}

}  // namespace

CMultiImageIntersection::CMultiImageIntersection(std::vector<COrientation> orientations)
    : m_arrOrientations(std::move(orientations)) {}

CMultiImageIntersection::CMultiImageIntersection(int count, const COrientation* orientations) {
  // A null array or a count below 1 leaves no orientations, and Intersect then fails for any list.
  if (count > 0 && orientations) m_arrOrientations.assign(orientations, orientations + count);
}

bool CMultiImageIntersection::Intersect(const std::vector<const geometry::Point2*>& pixels,
                                        geometry::Point3& point, double* rmsPixels) const {
  if (pixels.size() != m_arrOrientations.size()) return false;
  return IntersectObservations(ObservationsOf(m_arrOrientations, pixels), point, rmsPixels, m_dMinAngle);
}

bool CMultiImageIntersection::Intersect(const std::vector<std::optional<geometry::Point2>>& pixels,
                                        geometry::Point3& point, double* rmsPixels) const {
  if (pixels.size() != m_arrOrientations.size()) return false;
  return IntersectObservations(ObservationsOf(m_arrOrientations, pixels), point, rmsPixels, m_dMinAngle);
}

bool CMultiImageIntersection::IntersectObservations(const std::vector<CImageObservation>& observations,
                                                    geometry::Point3& point, double* rmsPixels,
                                                    double minAngle) {
  std::vector<Ray> rays;
  // Runs parallel to rays, so that the error below is averaged over the observations that took
  // part, not over skipped ones.
  std::vector<const CImageObservation*> used;
  rays.reserve(observations.size());
  used.reserve(observations.size());
  for (const CImageObservation& obs : observations) {
    Ray ray;
    if (!MakeRay(obs, ray)) continue;
    rays.push_back(ray);
    used.push_back(&obs);
  }
  if (rays.size() < 2) return false;
  if (rays.size() == 2) return IntersectPair(*used[0], *used[1], point, rmsPixels, minAngle);

  geometry::Point3 result;
  if (!IntersectMany(rays, 1.0 - std::cos(minAngle), result)) return false;
  if (rmsPixels) {
    bool ok = true;
    double sum = 0.0;
    for (const CImageObservation* obs : used) sum += SquaredReprojection(*obs, result, ok);
    // Projection runs only when the error is requested, so a point that a used image cannot
    // project is refused in that case only.
    if (!ok) return false;
    *rmsPixels = std::sqrt(sum / static_cast<double>(used.size()));
  }
  point = result;
  return true;
}

bool CMultiImageIntersection::IntersectPair(const CImageObservation& first, const CImageObservation& second,
                                            geometry::Point3& point, double* rmsPixels, double minAngle) {
  Ray a, b;
  if (!MakeRay(first, a) || !MakeRay(second, b)) return false;
  geometry::Point3 result;
  if (!IntersectTwo(a, b, 1.0 - std::cos(minAngle), result)) return false;
  if (rmsPixels) {
    bool ok = true;
    // Both calls can share ok in either order because neither resets it. Squared misses of 1 and 9
    // give an error of sqrt(5) pixels.
    const double sum = SquaredReprojection(first, result, ok) + SquaredReprojection(second, result, ok);
    if (!ok) return false;
    *rmsPixels = std::sqrt(0.5 * sum);
  }
  point = result;
  return true;
}

}  // namespace pixolt
