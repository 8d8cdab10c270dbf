#pragma once
// Tie points in the frame of the georeferenced orientations. The bundle gives them in its own
// frame; once control points moved the orientations, every tie point with two observations or
// more is intersected again from its observations in that frame.

#include <functional>
#include <vector>

#include "geometry/orientation.h"
#include "geometry/tie_point.h"

namespace pixolt {

namespace reconstruction {

// True when the georeferenced orientation of the first oriented image (bundle, georeferenced;
// pointers may be null) has moved from the bundle's by 1e-9 or more in a coordinate.
bool IsGeoreferenced(const std::vector<std::pair<const COrientation*, const COrientation*>>& orientations);

// Re-intersects `tiePoints` in place with `orientations` (one per image record, observations in
// image-centred coordinates of a width x height raster). A point whose rays do not meet keeps its
// position. False when `aborted` said so (the points then partly moved).
bool IntersectTiePoints(std::vector<CSIFTPoint>& tiePoints, const std::vector<COrientation>& orientations,
                        int width, int height, const std::function<bool()>& aborted);

}  // namespace reconstruction

}  // namespace pixolt
