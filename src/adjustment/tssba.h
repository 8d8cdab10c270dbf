#pragma once
// Bundle adjustment of an oriented block with control points, on Ceres.
//
// Unknowns: every camera's pose and every point's position. Observations:
//  - image observations (pixels), weighted with the a-priori standard deviation sigma0;
//  - the ground coordinates of control points (the first nControlPoints point entries), with
//    the point's own standard deviations, or, where the point gives 0 or less, with the ground
//    size of sigma0 / dControlWeight pixels at the point: a ground deviation of one pixel's
//    footprint then costs as much as an image residual of dControlWeight pixels, whatever the
//    unit of the frame. The largest double (or any non-finite value) leaves that coordinate
//    without observation.
// The interior orientation K is held fixed. Cameras and image coordinates follow the system's
// conventions: M camera to world, p = M^T (P - C), pixel u = ppx - f p.x / p.z,
// v = ppy + f p.y / p.z (x right, y down).
// Without control points the block keeps its datum through the damping of the solver, which
// does not move it along directions the observations do not see.

#include <functional>
#include <string>
#include <vector>

#include "geometry/math_types.h"

namespace pixolt {

namespace adjustment {

struct Camera {
  geometry::Point3 ptCentre;      // in: approximate, out: adjusted
  geometry::Matrix3 matRotation;  // camera to world; in: approximate, out: adjusted
};

struct Observation {
  int nCamera = 0;           // index into the camera list
  geometry::Point2 ptPixel;  // measured pixel
  // Out: projected minus measured pixel and its length (pixels).
  double dResX = 0.0;
  double dResY = 0.0;
  double dResLength = 0.0;
};

struct ObjectPoint {
  geometry::Point3 pt;     // in: approximate (control points: ground coordinates), out: adjusted
  double dStdDevXY = 0.0;  // control points only, see above
  double dStdDevZ = 0.0;
  std::vector<Observation> arrObs;
};

struct Settings {
  static constexpr int kFixedInterior = -2;
  int nMode = kFixedInterior;  // the only mode: K as given
  double dSigma0 = 5.0;        // pixels, a-priori standard deviation of an image observation
  int nMinIterations = 10;     // iterations run before the convergence test applies
  int nMaxIterations = 500;
  double dConvergence = 1e-6;  // relative change of the cost that ends the adjustment
  int nControlPoints = 0;      // the first point entries that are control points
  int bFixedControl = 0;       // 1: control points keep their ground coordinates exactly
  double dControlWeight = 10.0;
};

// (position, range, text), called after every iteration on the calling thread.
using Progress = std::function<void(int, int, const std::string&)>;

// Adjusts cameras and points in place and fills every observation's residual. Returns the
// root-mean-square image residual in pixels, or -1 (nothing changed) for unusable input: no
// camera, no observation, an observation of a camera that does not exist, non-finite values,
// another mode, or a failed solve. `iterations` gets the number of solver iterations run.
double BundleAdjust(const geometry::Matrix3& K, std::vector<ObjectPoint>& points,
                    std::vector<Camera>& cameras, const Settings& settings, int& iterations,
                    const Progress& progress = {});

}  // namespace adjustment

}  // namespace pixolt
