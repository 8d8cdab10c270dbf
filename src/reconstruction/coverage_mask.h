#pragma once
// Coverage masks: one 8-bit grid image per photograph (one cell per reconstruction step) that
// records which parts of the photograph are already reconstructed, so that later pairs fill
// only what is missing and photographs that are mostly covered drop out.

#include <string>

#include <opencv2/core.hpp>

namespace pixolt {

namespace reconstruction {

// Every hit adds this much, saturating at 255: a cell is covered after its sixth hit.
inline constexpr int kCoverageHit = 41;
// A cell above this value is covered.
inline constexpr int kCoveredValue = 240;
// A photograph with more than this share of covered cells is no longer used in a pair. At 60 %
// the photographs at a block's edge dropped out, covered by their inner neighbours, before any
// pair had matched the outer part that only they see (nadir step 5: 71 % of the surface, 78 %
// at 75 %, for about 45 % more processor time).
inline constexpr double kMaxCoveredShare = 0.75;

// A hit at (x, y) and its upper and left neighbours (cells outside the mask are left alone).
void AddCoverageHit(cv::Mat& mask, int x, int y);
bool IsCovered(const cv::Mat& mask, int x, int y);
// More than kMaxCoveredShare of the cells are covered.
bool IsMostlyCovered(const cv::Mat& mask);

// Reads a mask file as an 8-bit grid of cols x rows; a missing or unreadable file, or one of
// another size, gives an all-zero grid.
cv::Mat LoadCoverageMask(const std::string& path, int cols, int rows);
// Writes the mask as a BMP through a temporary file renamed over the old one.
bool SaveCoverageMask(const std::string& path, const cv::Mat& mask);

}  // namespace reconstruction

}  // namespace pixolt
