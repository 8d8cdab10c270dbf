/*
 * Grows and prunes the set of 3D points while keeping it consistent with the views and tracks.
 * Triangulate solves a point from two viewing rays of an untied track and keeps the observations
 * that reproject closely; CompleteTrack adds more of them later, and FilterPoints drops those
 * whose Error has become too large. The link between a feature and its point is held twice, in
 * Point::obs and View::point, so both sides have to change together. Point ids are indices into
 * points, which is why a deleted point stays in place, marked dead.
 */
#include "engine/reconstruction.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <ceres/rotation.h>
#include <Eigen/SVD>

namespace pixolt {

namespace engine {

Eigen::Matrix3d View::Rotation() const {
  double R[9];
  // The adapter matches Eigen's default column order; filled by rows, the mapped matrix would be
  // the transposed, that is inverse, rotation.
  ceres::AngleAxisToRotationMatrix(pose.data(), ceres::ColumnMajorAdapter3x3(R));
  return Eigen::Map<const Eigen::Matrix3d>(R);
}

void View::SetPose(const Eigen::Matrix3d& R, const Eigen::Vector3d& t) {
  ceres::RotationMatrixToAngleAxis(ceres::ColumnMajorAdapter3x3(R.data()), pose.data());
  pose[3] = t.x();
  pose[4] = t.y();
  pose[5] = t.z();
}

bool Reconstruction::Project(int v, const Eigen::Vector3d& X, Eigen::Vector2d& pixel) const {
  const View& view = views[v];
  double p[3];
  ceres::AngleAxisRotatePoint(view.pose.data(), X.data(), p);
  p[0] += view.pose[3];
  p[1] += view.pose[4];
  p[2] += view.pose[5];
  // Written as a negated comparison so that a NaN depth is rejected too.
  if (!(p[2] > 1e-12)) return false;
  const double xn = p[0] / p[2], yn = p[1] / p[2];
  const double r2 = xn * xn + yn * yn;
  const double d = 1.0 + intr.k1 * r2 + intr.k2 * r2 * r2;
  // With f 500, cx 320 and no distortion, a camera-space point (0.2, -0.1, 5) has xn 0.04 and
  // lands at x = 320 + 20 = 340.
  pixel = {view.cx + intr.f * d * xn, view.cy + intr.f * d * yn};
  return true;
}

double Reconstruction::Error(const Eigen::Vector3d& X, const Obs& o) const {
  Eigen::Vector2d px;
  if (!Project(o.image, X, px)) return std::numeric_limits<double>::infinity();
  return (px - views[o.image].pixels[o.feature]).norm();
}

namespace {

// Keypoint diameter at the detector's base scale (sigma 1.6), pixels of the image it ran on.
constexpr double kBaseKeypointSize = 3.2;

}  // namespace

double Reconstruction::Uncertainty(const Obs& o) const {
  const View& v = views[o.image];
  if (size_t(o.feature) >= v.sizes.size()) return 1.0;
  // Sizes are full-resolution pixels, so featureScale brings them back to the image the detector
  // saw: 16 px at scale 1 gives 5, at scale 0.5 it gives 2.5.
  return std::max(1.0, v.sizes[o.feature] * v.featureScale / kBaseKeypointSize);
}

Eigen::Vector3d Reconstruction::Ray(const Obs& o) const {
  const View& v = views[o.image];
  const Eigen::Vector2d& px = v.pixels[o.feature];
  Eigen::Vector2d xd((px.x() - v.cx) / intr.f, (px.y() - v.cy) / intr.f);
  Eigen::Vector2d xu = xd;
  if (intr.k1 != 0.0 || intr.k2 != 0.0) {
    // The distortion is undone by repeated substitution: the measured position is divided by the
    // factor computed from the previous estimate, for a fixed ten rounds without a convergence
    // test.
    for (int it = 0; it < 10; ++it) {
      const double r2 = xu.squaredNorm();
      xu = xd / (1.0 + intr.k1 * r2 + intr.k2 * r2 * r2);
    }
  }
  return (v.Rotation().transpose() * Eigen::Vector3d(xu.x(), xu.y(), 1.0)).normalized();
}

double Reconstruction::MaxAngle(const Eigen::Vector3d& X, const std::vector<Obs>& obs) const {
  double best = 0.0;
  // The pair loop is quadratic, so only the first 30 observations count, at most 435 pairs.
  const size_t n = std::min<size_t>(obs.size(), 30);
  std::vector<Eigen::Vector3d> dirs(n);
  for (size_t k = 0; k < n; ++k) dirs[k] = (X - views[obs[k].image].Centre()).normalized();
  // Rounding can push the dot product of two unit vectors past 1, where acos gives NaN, hence the
  // clamp. Fewer than two observations form no pair and leave the angle at 0.
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b)
      best = std::max(best, std::acos(std::clamp(dirs[a].dot(dirs[b]), -1.0, 1.0)));
  return best;
}

Eigen::Vector3d TriangulateTwoView(const Eigen::Matrix<double, 3, 4>& P1,
                                   const Eigen::Matrix<double, 3, 4>& P2, const Eigen::Vector2d& x1,
                                   const Eigen::Vector2d& x2) {
  // Each view gives two equations linear in the homogeneous point, its projection multiplied out
  // by the depth row.
  Eigen::Matrix4d A;
  A.row(0) = x1.x() * P1.row(2) - P1.row(0);
  A.row(1) = x1.y() * P1.row(2) - P1.row(1);
  A.row(2) = x2.x() * P2.row(2) - P2.row(0);
  A.row(3) = x2.y() * P2.row(2) - P2.row(1);
  Eigen::JacobiSVD<Eigen::Matrix4d> svd(A, Eigen::ComputeFullV);
  // Singular values are sorted in decreasing order, so the last column of V is the unit vector
  // that A brings closest to zero. For a point at infinity h(3) vanishes and the division gives
  // non-finite coordinates, which Triangulate rejects.
  const Eigen::Vector4d h = svd.matrixV().col(3);
  return h.head<3>() / h(3);
}

int Reconstruction::Triangulate(int t, double minAngle, double maxError) {
  // A track that already has a point also yields -1, so -1 means that no new point was made.
  if (trackPoint[t] >= 0) return -1;
  std::vector<Obs> regs;
  for (const Obs& o : tracks[t])
    if (views[o.image].registered) regs.push_back(o);
  if (regs.size() < 2) return -1;
  // The pair of rays with the widest angle gives the best-conditioned point.
  const size_t n = std::min<size_t>(regs.size(), 12);
  std::vector<Eigen::Vector3d> rays(n);
  for (size_t k = 0; k < n; ++k) rays[k] = Ray(regs[k]);
  // Above any cosine, so the first pair is always taken; the smallest cosine is the widest angle.
  double bestCos = 2.0;
  size_t ba = 0, bb = 1;
  for (size_t a = 0; a < n; ++a)
    for (size_t b = a + 1; b < n; ++b) {
      const double c = rays[a].dot(rays[b]);
      if (c < bestCos) {
        bestCos = c;
        ba = a;
        bb = b;
      }
    }
  if (std::acos(std::clamp(bestCos, -1.0, 1.0)) < minAngle) return -1;
  auto projection = [&](int v) {
    Eigen::Matrix<double, 3, 4> P;
    P.leftCols<3>() = views[v].Rotation();
    P.col(3) = views[v].Translation();
    return P;
  };
  auto normalised = [&](const Obs& o) {
    // Ray has already removed the distortion; turning it back into the camera frame and dividing
    // by z recovers the undistorted image coordinates.
    const Eigen::Vector3d r = views[o.image].Rotation() * Ray(o);
    return Eigen::Vector2d(r.x() / r.z(), r.y() / r.z());
  };
  const Eigen::Vector3d X = TriangulateTwoView(projection(regs[ba].image), projection(regs[bb].image),
                                               normalised(regs[ba]), normalised(regs[bb]));
  if (!X.allFinite()) return -1;
  std::vector<Obs> kept;
  // All registered observations are now judged in pixels, including those past the first 12. The
  // angle is then measured again, since a ray of the widest pair may have been rejected.
  for (const Obs& o : regs)
    if (Error(X, o) <= maxError) kept.push_back(o);
  if (kept.size() < 2 || MaxAngle(X, kept) < minAngle) return -1;
  Point p;
  p.X = X;
  p.track = t;
  const int id = int(points.size());
  points.push_back(p);
  SetTrackPoint(t, id);
  for (const Obs& o : kept) AddObservation(id, o);
  return id;
}

void Reconstruction::SetTrackPoint(int t, int id) {
  // Only a change between tied and untied moves the counts; replacing one point id by another
  // leaves them alone.
  if ((trackPoint[t] >= 0) != (id >= 0))
    for (const Obs& o : tracks[t]) views[o.image].visiblePoints += id >= 0 ? 1 : -1;
  trackPoint[t] = id;
}

void Reconstruction::AddObservation(int id, const Obs& o) {
  int& slot = views[o.image].point[o.feature];
  if (slot == id) return;
  if (slot >= 0) {
    // A feature belongs to one point at a time: take it away from the old one.
    auto& old = points[slot].obs;
    old.erase(std::remove(old.begin(), old.end(), o), old.end());
  }
  // One observation per image and point.
  auto& obs = points[id].obs;
  for (const Obs& e : obs)
    if (e.image == o.image) return;
  obs.push_back(o);
  slot = id;
}

int Reconstruction::CompleteTrack(int id, double maxError) {
  Point& p = points[id];
  if (!p.alive || p.track < 0) return 0;
  int added = 0;
  for (const Obs& o : tracks[p.track]) {
    if (!views[o.image].registered || views[o.image].point[o.feature] == id) continue;
    // A feature held by another point is left there, as AddObservation would take it away.
    if (views[o.image].point[o.feature] >= 0) continue;
    bool seen = false;
    for (const Obs& e : p.obs) seen = seen || e.image == o.image;
    if (seen || Error(p.X, o) > maxError) continue;
    AddObservation(id, o);
    ++added;
  }
  return added;
}

void Reconstruction::DeletePoint(int id) {
  Point& p = points[id];
  for (const Obs& o : p.obs)
    if (views[o.image].point[o.feature] == id) views[o.image].point[o.feature] = -1;
  p.obs.clear();
  p.alive = false;
  // Untying the track lets Triangulate try it again later; the comparison protects a track that
  // meanwhile belongs to another point.
  if (p.track >= 0 && trackPoint[p.track] == id) SetTrackPoint(p.track, -1);
}

int Reconstruction::FilterPoints(double maxError, double minAngle, const std::vector<int>* only) {
  // Uncertainty is at least 1, so with base equal to ceiling the limit is maxError at every scale.
  return FilterPoints(ErrorLimit{maxError, maxError}, minAngle, only);
}

int Reconstruction::FilterPoints(const ErrorLimit& limit, double minAngle, const std::vector<int>* only) {
  int removed = 0;
  auto filterOne = [&](int id) {
    Point& p = points[id];
    if (!p.alive) return;
    std::vector<Obs> kept;
    for (const Obs& o : p.obs) {
      if (Error(p.X, o) <= Allowed(limit, o)) {
        kept.push_back(o);
      } else {
        views[o.image].point[o.feature] = -1;
        ++removed;
      }
    }
    p.obs = std::move(kept);
    if (p.obs.size() < 2 || MaxAngle(p.X, p.obs) < minAngle) {
      // The observations that go down with the point count as well, and must be counted before
      // DeletePoint clears them: of five with four too far off, the result is 4 + 1 = 5.
      removed += int(p.obs.size());
      DeletePoint(id);
    }
  };
  if (only) {
    for (int id : *only) filterOne(id);
  } else {
    for (int id = 0; id < int(points.size()); ++id) filterOne(id);
  }
  return removed;
}

int Reconstruction::RegisteredCount() const {
  return int(std::count_if(views.begin(), views.end(), [](const View& v) { return v.registered; }));
}

int Reconstruction::PointCount() const {
  return int(std::count_if(points.begin(), points.end(), [](const Point& p) { return p.alive; }));
}

void Reconstruction::ErrorStats(double& mean, double& rms, long long& observations) const {
  double sum = 0.0, sum2 = 0.0;
  long long n = 0;
  for (const Point& p : points) {
    if (!p.alive) continue;
    for (const Obs& o : p.obs) {
      const double e = Error(p.X, o);
      sum += e;
      sum2 += e * e;
      ++n;
    }
  }
  observations = n;
  mean = n ? sum / n : 0.0;
  rms = n ? std::sqrt(sum2 / n) : 0.0;
}

double Reconstruction::ScaledRms() const {
  double sum2 = 0.0;
  long long n = 0;
  for (const Point& p : points) {
    if (!p.alive) continue;
    for (const Obs& o : p.obs) {
      // An error of 1.5 px at uncertainty 5 counts as 0.3 px.
      const double e = Error(p.X, o) / Uncertainty(o);
      sum2 += e * e;
      ++n;
    }
  }
  return n ? std::sqrt(sum2 / n) : 0.0;
}

}  // namespace engine

}  // namespace pixolt
