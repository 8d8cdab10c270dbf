#pragma once

// A plane's disparity in a pair's rectified crops, and the slave crop sheared onto it, so that a
// square matching window follows a surface seen at a grazing angle: the ground in front of a
// facade shifts by two pixels or more per row from one photograph to the next, which no window
// of the matcher follows.

#include <opencv2/core.hpp>

namespace pixolt {

namespace reconstruction {

// d(x, y) = a x + b y + c in crop pixels: a master crop pixel (x, y) sees the plane where the
// slave crop has (x - d, y).
struct PlaneDisparity {
  double a = 0.0, b = 0.0, c = 0.0;
  bool valid = false;
  double At(double x, double y) const { return a * x + b * y + c; }
};

// The `wide` x `rows` slave image whose column u holds the rectified slave at crop column
// u - margin shifted by the plane's disparity there: a point of the plane has disparity 0 in it.
cv::Mat ShearOntoPlane(const cv::Mat& warpedSlave, const PlaneDisparity& plane, cv::Point slaveAt, int margin,
                       int wide, int rows);

}  // namespace reconstruction

}  // namespace pixolt
