/*
 * Outlines the connected cells that have depth, fills the large outlines and erodes the result,
 * converting pixel sizes to cells through the step.
 */
#include "reconstruction/region_filter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace reconstruction {

cv::Mat LargeRegions(const cv::Mat& depth, int step) {
  step = std::max(1, step);
  cv::Mat regions = cv::Mat::zeros(depth.size(), CV_8UC1);
  const cv::Mat binary = depth > 0.0f;
  std::vector<std::vector<cv::Point>> contours;
  std::vector<cv::Vec4i> hierarchy;
  cv::findContours(binary, contours, hierarchy, cv::RETR_CCOMP, cv::CHAIN_APPROX_SIMPLE);
  // A cell covers step x step pixels, so step 5 gives 12800 / 25 = 512 cells.
  const double minCells = kMinRegionPixels / (double(step) * double(step));
  for (std::size_t i = 0; i < contours.size(); ++i)
    if (cv::contourArea(contours[i]) > minCells) cv::drawContours(regions, contours, int(i), 255, cv::FILLED);
  const int rim = std::max(1, int(std::lround(double(kRegionRimPixels) / step)));
  // Each pass takes one cell off every side; OpenCV's default border value spares the grid's own
  // edge.
  cv::erode(regions, regions, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}), {-1, -1}, rim);
  return regions;
}

int MinModelPoints(int step) {
  step = std::max(1, step);
  return std::max(1, int(std::ceil(kMinRegionPixels / (double(step) * double(step)))));
}

}  // namespace reconstruction

}  // namespace pixolt
