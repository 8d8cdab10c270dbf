#pragma once
// The bundle result file.
//
//   line 1      header text
//   line 2      "cameras points"
//   per camera  "f k1 k2", three rows of the world-to-camera rotation, the camera position;
//               f = 0 (and zeros) for an image that was not oriented
//   per point   "X Y Z", "r g b", then "n" and per view " image feature x y" on one line, with
//               x, y image-centred (x right, y up) in full-resolution pixels
//
// Camera frame: x right, y up, z backwards (the camera looks along -z). The world frame is the
// first camera of the initial pair; cameras come in image-list order.

#include <string>

#include "engine/reconstruction.h"

namespace pixolt {

namespace engine {

bool WriteResultFile(const std::string& path, const Reconstruction& rec);

}  // namespace engine

}  // namespace pixolt
