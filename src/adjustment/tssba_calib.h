#pragma once
// Bundle adjustment that calibrates the camera: the interior orientation (focal lengths along x
// and y, principal point) and the lens distortion are refined together with every camera's pose
// and every point's position, on Ceres. All cameras share one interior orientation (one camera
// body and lens took every photograph).
//
// Camera model, the system's conventions for poses (M camera to world, p = M^T (P - C), the
// camera looks along -z) and OpenCV's for the lens (normalised coordinates x right, y down,
// distortion k1, k2 radial and p1, p2 decentring), so that the values go into a passport as they
// are:
//   x = -p.x / p.z, y = p.y / p.z, r2 = x^2 + y^2
//   xd = x (1 + k1 r2 + k2 r2^2) + 2 p1 x y + p2 (r2 + 2 x^2)
//   yd = y (1 + k1 r2 + k2 r2^2) + p1 (r2 + 2 y^2) + 2 p2 x y
//   pixel u = ppx + fx xd, v = ppy + fy yd
// Image residuals go through a Huber loss of scale sigma0, so that a few wrong matches do not
// bend the calibration.

#include <array>

#include "adjustment/tssba.h"

namespace pixolt {

namespace adjustment {

struct CalibSettings {
  static constexpr int kFreeInterior = -1;
  int nMode = kFreeInterior;  // the only mode: focal lengths, principal point and distortion free
  double dSigma0 = 2.0;       // pixels, scale of the robust loss
  int nMinIterations = 3;     // iterations run before the convergence test applies
  int nMaxIterations = 500;
  double dConvergence = 1e-5;  // relative change of the cost that ends the adjustment
  int nDistortion = 4;         // distortion terms refined: 0, 2 (k1, k2) or 4 (k1, k2, p1, p2)
};

// Lens distortion in the order k1, k2, p1, p2.
using Distortion = std::array<double, 4>;

// Adjusts cameras and points in place and fills every observation's residual. `K` and
// `distortion` are the starting interior orientation; `Kout` and `distortion` receive the
// adjusted one (terms beyond nDistortion stay as given). Returns the average length of the image
// residuals in pixels, or -1 (nothing changed) for unusable input: no camera, no observation,
// an observation of a camera that does not exist, non-finite values, another mode or
// distortion count, or a failed solve. `iterations` gets the number of solver iterations run.
double TSSBACalib(const geometry::Matrix3& K, std::vector<ObjectPoint>& points, std::vector<Camera>& cameras,
                  const CalibSettings& settings, int& iterations, geometry::Matrix3& Kout,
                  Distortion& distortion, const Progress& progress = {});

// The pixel of a point seen by a camera through the interior orientation above; false when the
// point is behind the camera.
bool ProjectCalibrated(const geometry::Matrix3& K, const Distortion& distortion, const Camera& camera,
                       const geometry::Point3& X, geometry::Point2& pixel);

}  // namespace adjustment

}  // namespace pixolt
