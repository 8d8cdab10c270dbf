#pragma once
// Where the photographs are taken from: a drone's grid flight (nadir), a camera on a pole
// (pole), oblique views on a circle around an object (orbit), and a walk along a building
// front (facade). Positions are in the local frame; rotations are camera to world (columns:
// camera x right, y up, z backwards).

#include <map>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "synth/options.h"
#include "synth/random.h"

namespace pixolt {

namespace synth {

struct CameraPose {
  Eigen::Vector3d centre;
  Eigen::Matrix3d rotation;  // camera to world
};

struct LayoutPlan {
  Layout layout = Layout::Nadir;
  std::vector<CameraPose> poses;
  // Ground area the photographs cover (local metres).
  double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
  // Nominal ground (or facade) sampling distance, metres per pixel.
  double gsd = 0.0;
  // Pole layout: the camera sits this high above the ground under it.
  double poleHeight = 0.0;
  // Facade layout: the front's length and the walk's distance from it.
  double facadeLength = 0.0;
  // Orbit layout: the object's centre.
  Eigen::Vector3d focus = Eigen::Vector3d::Zero();
  // Figures of the flight or walk, for the scene description.
  std::map<std::string, double> figures;
};

// The camera rotation that looks along `direction` with the image's top towards `up`.
Eigen::Matrix3d LookRotation(const Eigen::Vector3d& direction, const Eigen::Vector3d& up);
// Camera to world after turning the camera by small angles (radians) about its own axes.
Eigen::Matrix3d Perturb(const Eigen::Matrix3d& rotation, double aboutX, double aboutY, double aboutZ);

// The poses of the layout for a camera of the given raster and focal length (pixels). Pole
// cameras stand at the pole height above z = 0; the scene puts them above its own ground.
LayoutPlan PlanLayout(const Options& options, double focalPx, Random& random);

}  // namespace synth

}  // namespace pixolt
