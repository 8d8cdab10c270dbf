#pragma once
// Choice of the stereo pairs of a dense reconstruction: every tie point votes for the best-suited
// pair of images that observe it, votes are grouped per image pair, and the pairs with the most
// votes come first.

#include <functional>
#include <vector>

#include "geometry/math_types.h"
#include "geometry/orientation.h"
#include "geometry/tie_point.h"

namespace pixolt {

namespace reconstruction {

// The vote of one tie point.
struct reco_point {
  geometry::Point3 position;
  double score = 0.0;
  int firstImage = -1;   // image of the earlier observation
  int secondImage = -1;  // image of the later observation
};

// One stereo pair; `points` are the positions of the tie points that voted for it.
struct reco_pair {
  int firstImage = -1;  // master
  int secondImage = -1;
  std::vector<geometry::Point3> points;
};

// What one image contributes to the scoring: its bundle orientation (null when it has none)
// and whether it is excluded.
struct PairImage {
  const COrientation* orientation = nullptr;
  bool excluded = false;
};

// Suitability of two observations of the point `position` for stereo: base-to-distance ratio
// near 0.1, observations near the image centres (R = half the longer raster side), optical axes
// less than 45 degrees apart. 0 when the pair is unusable.
double ScoreObservationPair(const COrientation& a, const COrientation& b, const geometry::Point2& offsetA,
                            const geometry::Point2& offsetB, const geometry::Point3& position, double radius);

// The votes of all tie points grouped into pairs, largest first (equal counts keep the order in
// which the pairs were first voted for, so the result does not depend on the thread count).
// `aborted` is polled once per tie point; on abort the result is empty.
std::vector<reco_pair> BuildPairs(const std::vector<PairImage>& images,
                                  const std::vector<CSIFTPoint>& tiePoints, int width, int height,
                                  const std::function<bool()>& aborted = nullptr,
                                  const std::function<void(int percent)>& progress = nullptr);

// Appends the first `count` pairs (the strongest) again with master and slave swapped. A model has
// points in its master's grid only, and the matcher's occlusion handling is one-sided: matched
// from the other image too, a strong pair fills walls and roof edges the first direction lost.
// Behind all other pairs, the swapped ones only fill what those left.
void AppendSwappedPairs(std::vector<reco_pair>& pairs, std::size_t count);

}  // namespace reconstruction

}  // namespace pixolt
