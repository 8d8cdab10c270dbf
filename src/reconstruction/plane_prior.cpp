/*
 * Builds a lookup map from the plane's disparity, then resamples the slave through it once.
 */
#include "reconstruction/plane_prior.h"

#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace reconstruction {

cv::Mat ShearOntoPlane(const cv::Mat& warpedSlave, const PlaneDisparity& plane, cv::Point slaveAt, int margin,
                       int wide, int rows) {
  cv::Mat mapX(rows, wide, CV_32FC1), mapY(rows, wide, CV_32FC1);
  for (int y = 0; y < rows; ++y) {
    float* mx = mapX.ptr<float>(y);
    float* my = mapY.ptr<float>(y);
    for (int u = 0; u < wide; ++u) {
      const double x = u - margin;
      // With margin 4, slaveAt.x 6 and d = y + 10, u = 34 at y = 5 reads column 6 + 30 - 15 = 21.
      mx[u] = float(slaveAt.x + x - plane.At(x, y));
      my[u] = float(slaveAt.y + y);
    }
  }
  cv::Mat out;
  // Positions outside the slave read as 0, the same as black pixels.
  cv::remap(warpedSlave, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
  return out;
}

}  // namespace reconstruction

}  // namespace pixolt
