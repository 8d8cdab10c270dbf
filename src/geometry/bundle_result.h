#pragma once
// Reader of the bundle result file left by the engine (project name + ".bro"):
//   line 1: header text (ignored, at most 16000 characters)
//   line 2: "<cameras> <points>"
//   per camera: "f k1 k2", three rows of R (world to camera), the camera position
//   per point: "X Y Z", "r g b", "<views>" then per view " <image> <feature> <x> <y>"
//   (x, y image-centred, y up, pixels).
// Damaged input (short file, bad numbers, impossible counts, a view naming an image outside
// the block) fails the read instead of giving partial results.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geometry/math_types.h"
#include "geometry/tie_point.h"

namespace pixolt {

namespace geometry {
struct BundleCamera {
  double focal = 0.0;  // pixels; 0 = not oriented
  double k1 = 0.0;
  double k2 = 0.0;
  Matrix3 R;        // world to camera, as in the file
  Point3 position;  // projection centre in the bundle frame
  bool IsOriented() const { return focal != 0.0; }
};

struct BundleView {
  int image = 0;
  int feature = 0;
  double x = 0.0;
  double y = 0.0;
};

struct BundlePoint {
  Point3 position;
  std::array<std::uint8_t, 3> rgb{};
  std::vector<BundleView> views;
};

struct BundleResult {
  std::vector<BundleCamera> cameras;
  std::vector<BundlePoint> points;  // empty when only the cameras were read
};

// Reads the file; with readPoints false the points are checked but not kept. Nothing when the
// file is missing or damaged anywhere.
std::optional<BundleResult> ReadBundleResult(const std::string& path, bool readPoints,
                                             std::string* error = nullptr);

// The tie points of a result: every point seen by at least two images, with its views as
// observations and ids consecutive from 0 (points with fewer views are dropped and use no id).
std::vector<CSIFTPoint> MakeTiePoints(const BundleResult& result);
}  // namespace geometry

}  // namespace pixolt
