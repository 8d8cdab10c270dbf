#pragma once

class vtkPolyData;

namespace pixolt {

// Mean point spacing of a point cloud.

namespace geometry {
// The mean distance from a point to its nearest neighbour at a different position (duplicates
// do not count as neighbours; a point with more than a thousand copies is left out). 0 for a null cloud,
// fewer than two points or no two distinct positions. Clouds of more than kGroundStepSampleLimit points are
// measured on every k-th point (k = ceil(n / limit)), against all points: deterministic and close to the full
// mean.
double compute_ground_step(vtkPolyData* polyData);

inline constexpr long long kGroundStepSampleLimit = 100000;
}  // namespace geometry

}  // namespace pixolt
