/*
 * Refines camera poses and object points together by least squares on the pixel residuals, with
 * the interior orientation held fixed. BundleAdjust checks its input, copies poses and points into
 * working arrays, hangs the residual blocks on those and lets SolveInPhases change them in place.
 * Cameras, points and residuals are written back only after a usable solution, so a return of -1
 * leaves them as they came. The first nControlPoints points are control, either held constant or
 * drawn to their given coordinates by weighted ground residuals.
 */
#include "adjustment/tssba.h"

#include <cmath>
#include <limits>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "adjustment/ceres_solve.h"

namespace pixolt {

namespace adjustment {
namespace {

// One focal length serves both axes; K(1,1) and the skew term are not read.
struct Interior {
  double f = 0.0;
  double ppx = 0.0;
  double ppy = 0.0;
};

// Pixel of a world point X for the pose (angle-axis of the world-to-camera rotation, centre).
template <typename T>
void Project(const Interior& in, const T* rotation, const T* centre, const T* X, T* pixel) {
  const T d[3] = {X[0] - centre[0], X[1] - centre[1], X[2] - centre[2]};
  T p[3];
  ceres::AngleAxisRotatePoint(rotation, d, p);
  // The camera looks along its negative z axis and pixel rows grow downwards, hence the opposite
  // signs. With f = 1000 and p = (1, 2, -10) the pixel lies 100 right of the principal point and
  // 200 above it.
  pixel[0] = T(in.ppx) - T(in.f) * p[0] / p[2];
  pixel[1] = T(in.ppy) + T(in.f) * p[1] / p[2];
}

// Dividing by the standard deviation makes pixel and ground residuals comparable in one sum: 1
// pixel off at a sigma of 0.5 counts as 2.
struct ImageCost {
  ImageCost(const Interior& in, const geometry::Point2& measured, double sigma0)
      : in(in), u(measured.x()), v(measured.y()), weight(1.0 / sigma0) {}
  template <typename T>
  bool operator()(const T* rotation, const T* centre, const T* X, T* r) const {
    T pixel[2];
    Project(in, rotation, centre, X, pixel);
    r[0] = T(weight) * (pixel[0] - T(u));
    r[1] = T(weight) * (pixel[1] - T(v));
    return true;
  }
  Interior in;
  double u, v, weight;
};

// A weight of 0 makes both the residual and its derivative vanish, so that coordinate is left to
// the image rays alone.
struct GroundCost {
  GroundCost(const geometry::Point3& ground, const geometry::Vector3& weights)
      : ground(ground), weights(weights) {}
  template <typename T>
  bool operator()(const T* X, T* r) const {
    for (int k = 0; k < 3; ++k) r[k] = T(weights[k]) * (X[k] - T(ground[k]));
    return true;
  }
  geometry::Point3 ground;
  geometry::Vector3 weights;  // 1 / standard deviation, 0 for a coordinate without observation
};

bool UsableInput(const geometry::Matrix3& K, const std::vector<ObjectPoint>& points,
                 const std::vector<Camera>& cameras, const Settings& s) {
  // Comparisons written as !(x > 0) also reject NaN, which x <= 0 would let through.
  if (s.nMode != Settings::kFixedInterior || !(s.dSigma0 > 0.0) || s.nMaxIterations < 1 ||
      s.nMinIterations < 0 || !(s.dConvergence >= 0.0) || !(s.dControlWeight > 0.0) || s.nControlPoints < 0 ||
      s.nControlPoints > static_cast<int>(points.size()))
    return false;
  if (cameras.empty() || !K.allFinite() || !(K(0, 0) > 0.0)) return false;
  for (const Camera& c : cameras)
    if (!c.ptCentre.allFinite() || !c.matRotation.allFinite()) return false;
  for (const ObjectPoint& p : points) {
    if (!p.pt.allFinite()) return false;
    // Later code indexes cameras and poses with nCamera unchecked, so an index out of range has to
    // stop here.
    for (const Observation& o : p.arrObs)
      if (o.nCamera < 0 || o.nCamera >= static_cast<int>(cameras.size()) || !o.ptPixel.allFinite())
        return false;
  }
  return true;
}

// Ground observation weights of a control point (1 / standard deviation, 0 for none).
geometry::Vector3 GroundWeights(const ObjectPoint& p, const std::vector<Camera>& cameras, const Interior& in,
                                const Settings& s) {
  // Ground size of one pixel at the point, from the cameras that see it.
  double footprint = 0.0;
  // Distance over focal length in pixels: 50 m away at f = 5000 gives 0.01 m per pixel, averaged
  // over the rays.
  for (const Observation& o : p.arrObs) footprint += (p.pt - cameras[o.nCamera].ptCentre).norm() / in.f;
  if (!p.arrObs.empty()) footprint /= static_cast<double>(p.arrObs.size());
  auto weight = [&](double sigma) {
    // An infinite, NaN or largest-double deviation means the coordinate was not observed.
    if (!std::isfinite(sigma) || sigma >= std::numeric_limits<double>::max()) return 0.0;
    // A deviation of zero or less asks for a derived one: a footprint of 0.01 m, sigma0 0.5 and
    // control weight 10 give 0.0005 m, a weight of 2000. A larger control weight ties the point
    // more tightly.
    if (sigma <= 0.0) sigma = footprint * s.dSigma0 / s.dControlWeight;
    return sigma > 0.0 ? 1.0 / sigma : 0.0;
  };
  return geometry::Vector3(weight(p.dStdDevXY), weight(p.dStdDevXY), weight(p.dStdDevZ));
}

// Must keep the sign convention of Project, where points in view have negative z.
bool InFront(const Pose& pose, const geometry::Point3& X) {
  const double d[3] = {X.x() - pose.centre[0], X.y() - pose.centre[1], X.z() - pose.centre[2]};
  double p[3];
  ceres::AngleAxisRotatePoint(pose.rotation, d, p);
  return p[2] < 0.0;
}

}  // namespace

double BundleAdjust(const geometry::Matrix3& K, std::vector<ObjectPoint>& points,
                    std::vector<Camera>& cameras, const Settings& settings, int& iterations,
                    const Progress& progress) {
  iterations = 0;
  if (!UsableInput(K, points, cameras, settings)) return -1.0;
  const Interior in{K(0, 0), K(0, 2), K(1, 2)};

  // Sized once, before the problem is built: Ceres keeps the addresses of these poses and of the
  // points in X, and a later resize would leave it with dangling pointers.
  std::vector<Pose> poses(cameras.size());
  for (std::size_t c = 0; c < cameras.size(); ++c) poses[c] = PoseOf(cameras[c]);
  std::vector<geometry::Point3> X(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) X[i] = points[i].pt;

  ceres::Problem problem;
  long long observations = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool control = static_cast<int>(i) < settings.nControlPoints;
    for (const Observation& o : points[i].arrObs) {
      Pose& pose = poses[o.nCamera];
      // A ray that starts behind its camera would pull the solve through the image plane.
      if (!InFront(pose, X[i])) continue;
      // The problem takes ownership of the cost function, and that of its functor, so nothing is
      // deleted here. The null loss means plain squares: an outlier pulls with its full weight.
      problem.AddResidualBlock(new ceres::AutoDiffCostFunction<ImageCost, 2, 3, 3, 3>(
                                   new ImageCost(in, o.ptPixel, settings.dSigma0)),
                               nullptr, pose.rotation, pose.centre, X[i].data());
      ++observations;
    }
    // A control point whose rays were all skipped is unknown to the problem, and Ceres aborts when
    // asked to hold an unknown block constant.
    if (!control || !problem.HasParameterBlock(X[i].data())) continue;
    if (settings.bFixedControl) {
      problem.SetParameterBlockConstant(X[i].data());
    } else {
      const geometry::Vector3 weights = GroundWeights(points[i], cameras, in, settings);
      // With no coordinate observed, the control point is adjusted like any other point.
      if (weights.squaredNorm() > 0.0)
        problem.AddResidualBlock(
            new ceres::AutoDiffCostFunction<GroundCost, 3, 3>(new GroundCost(points[i].pt, weights)), nullptr,
            X[i].data());
    }
  }
  // Also catches an empty point list, and guarantees that the count divided by at the end is not
  // zero.
  if (observations == 0) return -1.0;

  // One thread: the same block gives the same report, whatever the timing.
  iterations =
      SolveInPhases(problem, {settings.nMinIterations, settings.nMaxIterations, settings.dConvergence},
                    static_cast<int>(cameras.size()), 1, progress, "Bundle adjustment");
  // The caller gets 0 iterations on failure, not the solver's -1.
  if (iterations < 0) {
    iterations = 0;
    return -1.0;
  }
  WritePoses(poses, cameras);
  double sum = 0.0;
  long long count = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].pt = X[i];
    // Residuals are computed minus measured, in unweighted pixels, from the adjusted values. Rays
    // left out of the solve get one too and count in the result.
    for (Observation& o : points[i].arrObs) {
      double pixel[2];
      Project(in, poses[o.nCamera].rotation, poses[o.nCamera].centre, X[i].data(), pixel);
      o.dResX = pixel[0] - o.ptPixel.x();
      o.dResY = pixel[1] - o.ptPixel.y();
      o.dResLength = std::hypot(o.dResX, o.dResY);
      sum += o.dResLength * o.dResLength;
      ++count;
    }
  }
  // Root mean square of residual lengths, not of single coordinates: one observation off by (3, 4)
  // gives 5.
  return std::sqrt(sum / static_cast<double>(count));
}

}  // namespace adjustment

}  // namespace pixolt
