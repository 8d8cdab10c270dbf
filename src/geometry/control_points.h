#pragma once
// Control points of a project: the collimation record shown in the collimation list and the
// record the adjustment with control points takes (ground coordinates and image observations).

#include <limits>
#include <map>
#include <string>

#include "geometry/math_types.h"
#include "geometry/tie_point.h"

namespace pixolt {

// One point of the collimation list.
struct CGCPColl {
  int nId = 0;
  int nImage = -1;              // image collimated by hand, -1 when not collimated
  geometry::Point3 ptModel;     // intersection of the point's rays in the bundle frame, 0 while unknown
  geometry::Point3 ptGround;    // reference coordinates
  geometry::Point2 ptPixel;     // hand collimation on nImage, pixels (x right, y down)
  geometry::Vector3 vResidual;  // after the last evaluation
  std::string strLabel = "-";
  int bUsed = 0;
};

// One point as the adjustment takes it.
struct CGCPCollEx {
  // A standard deviation of this value leaves a coordinate without ground observation.
  static constexpr double kFree = std::numeric_limits<double>::max();

  geometry::Point3 ptGround;
  geometry::Vector3 vResidual;  // ground - intersection after the adjustment with control points
  // nId is the point id, pt the model point, arrColl one observation per image (image-centred,
  // x right, y up).
  CSIFTPoint tiePoint;
  int bUsed = 0;
  // A-priori standard deviations of the ground coordinates (planimetric, height) in project
  // units. 0 lets the adjustment weight the point from its image scale (see adjustment/tssba.h).
  double dStdDevXY = 0.0;
  double dStdDevZ = 0.0;
};

using CGCPCollMap = std::map<int, CGCPColl>;
using CGCPCollExMap = std::map<int, CGCPCollEx>;

}  // namespace pixolt
