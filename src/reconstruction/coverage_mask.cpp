/*
 * Counts hits per grid cell in an 8-bit image, judges single cells and whole masks against one
 * threshold, and stores each mask as an image file.
 */
#include "reconstruction/coverage_mask.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "support/atomic_file.h"

namespace pixolt {

namespace reconstruction {

namespace {
void Hit(cv::Mat& mask, int x, int y) {
  if (x < 0 || y < 0 || x >= mask.cols || y >= mask.rows) return;
  auto& v = mask.at<unsigned char>(y, x);
  // The sum is an int, so a seventh hit gives 246 + 41 = 287 and is clamped to 255 instead of
  // wrapping round to 31.
  v = static_cast<unsigned char>(std::min(255, v + kCoverageHit));
}
}  // namespace

void AddCoverageHit(cv::Mat& mask, int x, int y) {
  Hit(mask, x, y);
  Hit(mask, x, y - 1);
  Hit(mask, x - 1, y);
}

bool IsCovered(const cv::Mat& mask, int x, int y) {
  return x >= 0 && y >= 0 && x < mask.cols && y < mask.rows && mask.at<unsigned char>(y, x) > kCoveredValue;
}

bool IsMostlyCovered(const cv::Mat& mask) {
  if (mask.empty()) return false;
  // The comparison gives an image of 0 and 255, so its non-zero count is the number of covered
  // cells.
  const int covered = cv::countNonZero(mask > kCoveredValue);
  return covered > kMaxCoveredShare * double(mask.total());
}

cv::Mat LoadCoverageMask(const std::string& path, int cols, int rows) {
  std::error_code ec;
  cv::Mat mask;
  if (std::filesystem::is_regular_file(path, ec)) mask = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (mask.empty() || mask.cols != cols || mask.rows != rows) return cv::Mat::zeros(rows, cols, CV_8UC1);
  return mask;
}

bool SaveCoverageMask(const std::string& path, const cv::Mat& mask) {
  std::vector<unsigned char> bytes;
  // BMP is lossless, so the hit counts read back unchanged.
  if (mask.empty() || !cv::imencode(".bmp", mask, bytes)) return false;
  return support::WriteTextFileAtomically(path, std::string(bytes.begin(), bytes.end()));
}

}  // namespace reconstruction

}  // namespace pixolt
