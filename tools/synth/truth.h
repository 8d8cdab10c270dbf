#pragma once
// Ground truth of a synthesised block: the true orientation of every photograph, the control
// points, and where each control point appears in each photograph that sees it.

#include <string>
#include <vector>

#include <Eigen/Core>

#include "geometry/orientation.h"
#include "synth/lens.h"
#include "synth/scene.h"

namespace pixolt {

namespace synth {

struct ImageTruth {
  std::string name;          // file name inside "images"
  COrientation orientation;  // local frame; interior of the ideal camera (no distortion)
};

struct ControlPoint {
  int id = 0;
  Eigen::Vector3d local;  // local frame; georeferenced = origin + local
};

struct Observation {
  int id = 0;                      // control point
  int image = 0;                   // index into the images
  double column = 0.0, row = 0.0;  // pixel of the photograph as written (distortion included)
};

// Pixel of the photograph (lens distortion included) where a world point appears; false when it
// is behind the camera.
bool ProjectToPhotograph(const Lens& lens, const COrientation& orientation, const Eigen::Vector3d& point,
                         Eigen::Vector2d& pixel);

// True when the photograph sees the point: in front, inside the raster, on a surface facing the
// camera (normal n), and nothing in between.
bool SeesPoint(const Scene& scene, const Lens& lens, const COrientation& orientation,
               const Eigen::Vector3d& point, const Eigen::Vector3d& normal, Eigen::Vector2d& pixel);

// Every (control point, photograph) pair where the photograph sees the target's centre.
std::vector<Observation> ObserveTargets(const Scene& scene, const Lens& lens,
                                        const std::vector<ImageTruth>& images);

}  // namespace synth

}  // namespace pixolt
