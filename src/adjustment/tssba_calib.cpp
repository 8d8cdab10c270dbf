/*
 * Refines one shared interior orientation and lens distortion together with all camera poses and
 * points by minimising reprojection errors. TSSBACalib copies its input into local parameter
 * blocks, adds a residual block for each observation whose point starts in front of its camera,
 * solves, and writes back only once the solve has succeeded. The ProjectModel template serves the
 * solver, the screening before it, the final residuals and ProjectCalibrated, so all four keep the
 * same signs and axes.
 */
#include "adjustment/tssba_calib.h"

#include <cmath>

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "adjustment/ceres_solve.h"

namespace pixolt {

namespace adjustment {
namespace {

// Interior block: fx, fy, ppx, ppy. Distortion block: k1, k2, p1, p2.
template <typename T>
bool ProjectModel(const T* interior, const T* dist, const T* rotation, const T* centre, const T* X,
                  T* pixel) {
  const T d[3] = {X[0] - centre[0], X[1] - centre[1], X[2] - centre[2]};
  T p[3];
  ceres::AngleAxisRotatePoint(rotation, d, p);
  // The camera looks along -z, so a visible point has p[2] < 0, and the negated test turns away
  // NaN as well. Inside the solver a false return marks the evaluation as failed, and Ceres then
  // rejects that step.
  if (!(p[2] < T(0.0))) return false;
  // For p = (1, 2, -4) this gives x = 0.25 and y = -0.5: a point above the axis gets a negative y
  // because pixel rows grow downwards.
  const T x = -p[0] / p[2];
  const T y = p[1] / p[2];
  const T r2 = x * x + y * y;
  // With r2 = 0.3125, k1 = -0.12 and k2 = 0.05 the factor is 1 - 0.0375 + 0.0049 = 0.9674, a pull
  // towards the principal point.
  const T radial = T(1.0) + dist[0] * r2 + dist[1] * r2 * r2;
  const T xd = x * radial + T(2.0) * dist[2] * x * y + dist[3] * (r2 + T(2.0) * x * x);
  const T yd = y * radial + dist[2] * (r2 + T(2.0) * y * y) + T(2.0) * dist[3] * x * y;
  pixel[0] = interior[2] + interior[0] * xd;
  pixel[1] = interior[3] + interior[1] * yd;
  return true;
}

// T is double for plain evaluation and a Ceres Jet for derivatives, hence the T(...) around the
// measured pixel. The argument order must match the block sizes 2, 4, 4, 3, 3, 3 and the pointers
// given to AddResidualBlock.
struct CalibCost {
  CalibCost(double u, double v) : u(u), v(v) {}
  template <typename T>
  bool operator()(const T* interior, const T* dist, const T* rotation, const T* centre, const T* X,
                  T* r) const {
    T pixel[2];
    if (!ProjectModel(interior, dist, rotation, centre, X, pixel)) return false;
    r[0] = pixel[0] - T(u);
    r[1] = pixel[1] - T(v);
    return true;
  }
  double u, v;
};

bool UsableInput(const geometry::Matrix3& K, const Distortion& distortion,
                 const std::vector<ObjectPoint>& points, const std::vector<Camera>& cameras,
                 const CalibSettings& s) {
  // Comparisons such as !(x > 0.0) also reject NaN, which x <= 0.0 would let through.
  if (s.nMode != CalibSettings::kFreeInterior || !(s.dSigma0 > 0.0) || s.nMaxIterations < 1 ||
      s.nMinIterations < 0 || !(s.dConvergence >= 0.0) ||
      (s.nDistortion != 0 && s.nDistortion != 2 && s.nDistortion != 4))
    return false;
  if (cameras.empty() || !K.allFinite() || !(K(0, 0) > 0.0) || !(K(1, 1) > 0.0)) return false;
  for (double d : distortion)
    if (!std::isfinite(d)) return false;
  for (const Camera& c : cameras)
    if (!c.ptCentre.allFinite() || !c.matRotation.allFinite()) return false;
  for (const ObjectPoint& p : points) {
    if (!p.pt.allFinite()) return false;
    // TSSBACalib indexes its poses by nCamera without a further check, so a bad index has to stop
    // here.
    for (const Observation& o : p.arrObs)
      if (o.nCamera < 0 || o.nCamera >= static_cast<int>(cameras.size()) || !o.ptPixel.allFinite())
        return false;
  }
  return true;
}

}  // namespace

bool ProjectCalibrated(const geometry::Matrix3& K, const Distortion& distortion, const Camera& camera,
                       const geometry::Point3& X, geometry::Point2& pixel) {
  const double interior[4] = {K(0, 0), K(1, 1), K(0, 2), K(1, 2)};
  const Pose pose = PoseOf(camera);
  double out[2];
  if (!ProjectModel(interior, distortion.data(), pose.rotation, pose.centre, X.data(), out)) return false;
  pixel = geometry::Point2(out[0], out[1]);
  return true;
}

double TSSBACalib(const geometry::Matrix3& K, std::vector<ObjectPoint>& points, std::vector<Camera>& cameras,
                  const CalibSettings& settings, int& iterations, geometry::Matrix3& Kout,
                  Distortion& distortion, const Progress& progress) {
  iterations = 0;
  if (!UsableInput(K, distortion, points, cameras, settings)) return -1.0;

  // Ceres keeps raw pointers to these blocks and updates them in place, so poses and X must not be
  // resized once residuals have been added.
  double interior[4] = {K(0, 0), K(1, 1), K(0, 2), K(1, 2)};
  Distortion dist = distortion;
  std::vector<Pose> poses(cameras.size());
  for (std::size_t c = 0; c < cameras.size(); ++c) poses[c] = PoseOf(cameras[c]);
  std::vector<geometry::Point3> X(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) X[i] = points[i].pt;

  ceres::Problem problem;
  long long observations = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    for (const Observation& o : points[i].arrObs) {
      Pose& pose = poses[o.nCamera];
      double pixel[2];
      // A ray that starts behind its camera would pull the solve through the image plane.
      if (!ProjectModel(interior, dist.data(), pose.rotation, pose.centre, X[i].data(), pixel)) continue;
      // The problem takes ownership of the cost and the loss. With a scale of 2, a 10 pixel
      // residual counts as 2 * 2 * 10 - 4 = 36 instead of 100.
      problem.AddResidualBlock(new ceres::AutoDiffCostFunction<CalibCost, 2, 4, 4, 3, 3, 3>(
                                   new CalibCost(o.ptPixel.x(), o.ptPixel.y())),
                               new ceres::HuberLoss(settings.dSigma0), interior, dist.data(), pose.rotation,
                               pose.centre, X[i].data());
      ++observations;
    }
  }
  // This must come before the calls below: the distortion block is known to the problem only
  // through a residual block, and Ceres aborts on an unknown one.
  if (observations == 0) return -1.0;
  if (settings.nDistortion == 0)
    problem.SetParameterBlockConstant(dist.data());
  else if (settings.nDistortion == 2)
    problem.SetManifold(dist.data(), new ceres::SubsetManifold(4, {2, 3}));

  // One thread: the same photographs give the same passport, whatever the timing.
  iterations =
      SolveInPhases(problem, {settings.nMinIterations, settings.nMaxIterations, settings.dConvergence},
                    static_cast<int>(cameras.size()), 1, progress, "Camera calibration");
  if (iterations < 0) {
    iterations = 0;
    return -1.0;
  }
  WritePoses(poses, cameras);
  // K was last read before the solve, so Kout may be the same matrix.
  Kout = geometry::Matrix3();
  Kout(0, 0) = interior[0];
  Kout(1, 1) = interior[1];
  Kout(0, 2) = interior[2];
  Kout(1, 2) = interior[3];
  distortion = dist;

  // This is a mean of lengths, not a root mean square: lengths of 3 and 5 give 4. Observations
  // left out of the solve count too if their point now lies in front of the camera; the others get
  // zero residuals and are not counted.
  double sum = 0.0;
  long long count = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].pt = X[i];
    for (Observation& o : points[i].arrObs) {
      double pixel[2];
      if (!ProjectModel(interior, dist.data(), poses[o.nCamera].rotation, poses[o.nCamera].centre,
                        X[i].data(), pixel)) {
        o.dResX = o.dResY = o.dResLength = 0.0;
        continue;
      }
      o.dResX = pixel[0] - o.ptPixel.x();
      o.dResY = pixel[1] - o.ptPixel.y();
      o.dResLength = std::hypot(o.dResX, o.dResY);
      sum += o.dResLength;
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : -1.0;
}

}  // namespace adjustment

}  // namespace pixolt
