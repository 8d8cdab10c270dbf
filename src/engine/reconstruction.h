#pragma once
// The state of an incremental reconstruction: views with their features and poses, feature
// tracks, and the triangulated points with their inlier observations.
//
// Internal camera model (computer-vision convention, converted on output): a world point X maps
// to p = R X + t, pixel = (cx, cy) + f * d(r^2) * (p.x / p.z, p.y / p.z) with y down, z forward,
// d = 1 + k1 r^2 + k2 r^4 on the normalised coordinates. Pixels are full-resolution.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "engine/engine_files.h"

namespace pixolt {

namespace engine {

struct Obs {
  int image = 0;
  int feature = 0;
  bool operator==(const Obs&) const = default;
};

struct View {
  int width = 0;
  int height = 0;
  double cx = 0.0;  // principal point: the raster centre
  double cy = 0.0;
  double featureScale = 1.0;  // detection scale of the features (reduced / full)
  std::vector<Eigen::Vector2d> pixels;
  std::vector<float> sizes;  // per feature: keypoint diameter, full-resolution pixels (may be empty)
  std::vector<Rgb> colours;
  std::vector<int> track;  // per feature: track id or -1
  std::vector<int> point;  // per feature: point id while an inlier observation, else -1
  int visiblePoints = 0;   // features whose track has a point
  bool registered = false;
  int failedTries = 0;
  // Pose: angle-axis rotation (3) then translation (3), world to camera.
  std::array<double, 6> pose{0, 0, 0, 0, 0, 0};

  Eigen::Matrix3d Rotation() const;
  Eigen::Vector3d Translation() const { return {pose[3], pose[4], pose[5]}; }
  Eigen::Vector3d Centre() const { return -Rotation().transpose() * Translation(); }
  void SetPose(const Eigen::Matrix3d& R, const Eigen::Vector3d& t);
};

struct Point {
  Eigen::Vector3d X = Eigen::Vector3d::Zero();
  std::vector<Obs> obs;
  int track = -1;
  bool alive = true;
};

struct Intrinsics {
  double f = 0.0;
  double k1 = 0.0;
  double k2 = 0.0;
};

// How far an observation may lie from its point's projection: `base` pixels for a keypoint at the
// detector's base scale, growing with the keypoint's uncertainty (Reconstruction::Uncertainty) up
// to `ceiling` pixels.
struct ErrorLimit {
  double base = 0.0;
  double ceiling = 0.0;
};

class Reconstruction {
 public:
  std::vector<View> views;
  std::vector<std::vector<Obs>> tracks;
  std::vector<int> trackPoint;  // per track: point id or -1
  std::vector<Point> points;
  Intrinsics intr;

  // Reprojection of X into view v (pixels); false when X is not in front of the camera.
  bool Project(int v, const Eigen::Vector3d& X, Eigen::Vector2d& pixel) const;
  // Reprojection error of one observation (infinite when behind the camera).
  double Error(const Eigen::Vector3d& X, const Obs& o) const;
  // Localisation error of a feature relative to a keypoint at the detector's base scale (1 there
  // and below): a keypoint's position is found to a fraction of its scale, so a coarse keypoint
  // lies proportionally farther from its point's projection.
  double Uncertainty(const Obs& o) const;
  // The largest error an observation may have under `limit`.
  double Allowed(const ErrorLimit& limit, const Obs& o) const {
    return std::min(limit.ceiling, limit.base * Uncertainty(o));
  }
  // Unit viewing ray of a feature in the world.
  Eigen::Vector3d Ray(const Obs& o) const;
  // Largest angle between the rays of a point's observations, radians.
  double MaxAngle(const Eigen::Vector3d& X, const std::vector<Obs>& obs) const;

  // Builds a point from the track's observations on registered views if it can be triangulated
  // with at least `minAngle` (radians) and two observations within `maxError` pixels. Returns
  // the point id or -1.
  int Triangulate(int track, double minAngle, double maxError);
  // Adds observations of a point's track on registered views that reproject within `maxError`.
  int CompleteTrack(int point, double maxError);
  void AddObservation(int point, const Obs& o);
  // Ties a track to a point (or, with -1, unties it), keeping the views' visiblePoints.
  void SetTrackPoint(int track, int point);
  void DeletePoint(int point);
  // Removes observations above `maxError`, behind the camera, and points left with fewer than
  // two observations or an angle below `minAngle`. Over all points, or only those listed.
  int FilterPoints(double maxError, double minAngle, const std::vector<int>* only = nullptr);
  // The same with a limit that grows with the keypoints' scale.
  int FilterPoints(const ErrorLimit& limit, double minAngle, const std::vector<int>* only = nullptr);

  int RegisteredCount() const;
  int PointCount() const;
  // Mean and root mean square of the reprojection errors over every inlier observation.
  void ErrorStats(double& mean, double& rms, long long& observations) const;
  // Root mean square of the errors divided by their observations' Uncertainty: the spread of a
  // keypoint at the base scale.
  double ScaledRms() const;
};

// Linear triangulation of one point from two views (normalised coordinates).
Eigen::Vector3d TriangulateTwoView(const Eigen::Matrix<double, 3, 4>& P1,
                                   const Eigen::Matrix<double, 3, 4>& P2, const Eigen::Vector2d& x1,
                                   const Eigen::Vector2d& x2);

}  // namespace engine

}  // namespace pixolt
