#pragma once
// Tie points of a bundle: a 3D position, a colour and the image observations.

#include <cstdint>
#include <vector>

#include "geometry/math_types.h"

namespace pixolt {

// One observation: image index, feature index and the image-centred position (x right, y up:
// px - W/2, H/2 - py).
struct CSIFTColl {
  int nImage = 0;
  int nFeature = 0;
  double x = 0.0;
  double y = 0.0;
};

struct CSIFTPoint {
  int nId = 0;
  geometry::Point3 pt;
  std::uint8_t rgb[3] = {0, 0, 0};
  std::vector<CSIFTColl> arrColl;
};

}  // namespace pixolt
