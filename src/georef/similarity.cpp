/*
 * Computes the 4x4 similarity between two matched point lists, and uses it to carry the bundle
 * frame into the control frame. FitSimilarity is the core: it measures how the source points
 * spread, then takes either a least-squares fit or, for points on one line, LineSimilarity.
 * BundleToControlSimilarity builds its two lists by intersecting the image rays of each used
 * control point, and refuses layouts on one line before it calls FitSimilarity. Failure is
 * reported as nullopt throughout.
 */
#include "georef/similarity.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include "geometry/multi_image_intersection.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace georef {

namespace {

// Scale, smallest rotation and translation taking the segment a0-a1 onto b0-b1.
std::optional<Eigen::Matrix4d> LineSimilarity(const Eigen::Vector3d& a0, const Eigen::Vector3d& a1,
                                              const Eigen::Vector3d& b0, const Eigen::Vector3d& b1) {
  // The matrix maps p to scale * R * p + t, so a1 lands on b1 once a0 lands on b0 and da turns
  // into db. A segment of length 2 taken onto one of length 6 gives scale 3.
  const Eigen::Vector3d da = a1 - a0, db = b1 - b0;
  // Written as a negated comparison so that NaN lengths are refused along with zero ones.
  if (!(da.norm() > 0.0) || !(db.norm() > 0.0)) return std::nullopt;
  const double scale = db.norm() / da.norm();
  const Eigen::Matrix3d rotation = Eigen::Quaterniond::FromTwoVectors(da, db).toRotationMatrix();
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.topLeftCorner<3, 3>() = scale * rotation;
  m.topRightCorner<3, 1>() = b0 - scale * rotation * a0;
  if (!m.allFinite()) return std::nullopt;
  return m;
}

}  // namespace

std::optional<Eigen::Matrix4d> FitSimilarity(const std::vector<geometry::Point3>& from,
                                             const std::vector<geometry::Point3>& to) {
  if (from.size() != to.size() || from.size() < 2) return std::nullopt;
  const auto n = static_cast<Eigen::Index>(from.size());
  Eigen::Matrix3Xd a(3, n), b(3, n);
  for (Eigen::Index k = 0; k < n; ++k) {
    a.col(k) = from[static_cast<std::size_t>(k)];
    b.col(k) = to[static_cast<std::size_t>(k)];
  }
  const Eigen::Matrix3Xd centred = a.colwise() - a.rowwise().mean();
  // min(3, n) values: two points give two.
  const Eigen::VectorXd spread = Eigen::JacobiSVD<Eigen::Matrix3Xd>(centred).singularValues();
  if (!(spread(0) > 0.0)) return std::nullopt;
  // Singular values come in descending order, and the limit is relative, so the units of the
  // points do not matter. Two points always end here.
  if (!(spread(1) > 1e-6 * spread(0))) {
    // On one line: the two points farthest apart carry it.
    Eigen::Index i0 = 0, i1 = 1;
    // Starts below any squared distance so that the first pair is taken.
    double best = -1.0;
    for (Eigen::Index i = 0; i < n; ++i)
      for (Eigen::Index j = i + 1; j < n; ++j)
        if ((a.col(i) - a.col(j)).squaredNorm() > best) {
          best = (a.col(i) - a.col(j)).squaredNorm();
          i0 = i;
          i1 = j;
        }
    // Only these two pairs shape the result; the other points on the line have no weight.
    return LineSimilarity(a.col(i0), a.col(i1), b.col(i0), b.col(i1));
  }
  const Eigen::Matrix4d m = Eigen::umeyama(a, b, true);
  if (!m.allFinite()) return std::nullopt;
  return m;
}

std::optional<Eigen::Matrix4d> BundleToControlSimilarity(const CGCPCollExMap& points, const CPixoltDoc& doc,
                                                         int* fitted) {
  const CCameraPassport* passport = doc.m_pIdealPassport.get();
  std::vector<geometry::Point3> model, control;
  for (const auto& [id, cp] : points) {
    // Without a passport every point is skipped, so the count comes out as 0.
    if (!cp.bUsed || !passport) continue;
    std::vector<CImageObservation> rays;
    for (const CSIFTColl& obs : cp.tiePoint.arrColl) {
      if (obs.nImage < 0 || obs.nImage >= static_cast<int>(doc.m_arrImages.size())) continue;
      const CPixoltImage& img = doc.m_arrImages[static_cast<std::size_t>(obs.nImage)];
      if (!img.m_bOriented || !img.m_pOrientation) continue;
      // Observations are offsets from the image centre with y up: (10, 5) in a 640 x 480 image
      // becomes pixel (330, 235).
      rays.push_back({img.m_pOrientation.get(),
                      geometry::Point2(passport->m_nWidth / 2.0 + obs.x, passport->m_nHeight / 2.0 - obs.y)});
    }
    geometry::Point3 P;
    if (rays.size() < 2 || !CMultiImageIntersection::IntersectObservations(rays, P)) continue;
    model.push_back(P);
    control.push_back(geometry::Point3(cp.ptGround - doc.m_ptOrigin));
  }
  // Set before the checks below, so the caller gets the count even when there is no result.
  if (fitted) *fitted = static_cast<int>(model.size());
  if (model.size() < 3) return std::nullopt;
  // Points on one line leave the rotation about it open.
  Eigen::Matrix3Xd centred(3, static_cast<Eigen::Index>(model.size()));
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const auto& p : model) mean += p;
  mean /= static_cast<double>(model.size());
  for (std::size_t k = 0; k < model.size(); ++k) centred.col(static_cast<Eigen::Index>(k)) = model[k] - mean;
  const Eigen::Vector3d spread = Eigen::JacobiSVD<Eigen::Matrix3Xd>(centred).singularValues();
  // FitSimilarity would accept a line here and choose a rotation about it. Coincident points fail
  // too, since 0 > 0 is false.
  if (!(spread(1) > 1e-6 * spread(0))) return std::nullopt;
  return FitSimilarity(model, control);
}

}  // namespace georef

}  // namespace pixolt
