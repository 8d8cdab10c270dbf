#pragma once
// The region filter of a pair's depth grid: only large coherent regions of depth survive, and
// they lose a thin rim, where the matcher's disparities run over occlusion edges.

#include <opencv2/core.hpp>

namespace pixolt {

namespace reconstruction {

// Smallest region kept and rim removed, in full-resolution pixels: the same ground at any step.
inline constexpr double kMinRegionPixels = 12800.0;  // 512 cells of a 5-pixel grid
inline constexpr int kRegionRimPixels = 10;          // 2 cells of a 5-pixel grid

// Cells (255) of the depth grid (CV_32FC1, 0 = none, one cell per `step` pixels) that lie in a
// region of more than kMinRegionPixels (holes filled) after its rim of about kRegionRimPixels
// (at least one cell) is eroded. Run on the pair's whole depth grid: cells an earlier pair
// covered are left out afterwards, or every seam with earlier models would lose a rim too.
cv::Mat LargeRegions(const cv::Mat& depth, int step);

// Fewest points of a model worth keeping: one smallest region's worth of cells, so that a coarse
// grid on a small raster (2 000 cells at step 15 on 800 x 600) can still give models.
int MinModelPoints(int step);

}  // namespace reconstruction

}  // namespace pixolt
