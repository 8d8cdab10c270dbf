#pragma once
// Guided matching of the block's points: a point that an oriented view should see but whose
// track does not meet it (the pairwise ratio test found the feature there ambiguous among the
// whole image) gets that view's free feature at its projection when the descriptors agree.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/engine_files.h"
#include "engine/engine_run.h"
#include "engine/reconstruction.h"

namespace pixolt {

namespace engine {

// Descriptors (kDescriptorSize bytes each, in the order asked) of the listed features of one
// view, ascending. False when the view's descriptors cannot be had.
using DescriptorSource =
    std::function<bool(int view, const std::vector<int>& features, std::vector<std::uint8_t>& out)>;

struct TrackExtensionOptions {
  // Pixels: the feature must lie this close to the projection, `radius` at the detector's base
  // scale and farther for a coarser keypoint (its Uncertainty), never beyond `maxRadius`.
  double radius = 2.0;
  double maxRadius = 2.0;
  double minSimilarity = 0.8;  // RootSIFT dot product with one of the point's observations
  double ratio = 0.8;          // best against second-best candidate, as distances
  int maxReferenceViews = 2;   // of the point's observations compared with a candidate
};

// Adds the guided observations to the points, at most one per view and point, each feature to
// one point. Only views that share a verified pair with one of a point's views are searched.
// Returns the number of observations added.
int ExtendTracks(Reconstruction& rec, const std::vector<PairMatches>& pairs, const DescriptorSource& source,
                 const TrackExtensionOptions& options, const RunControl& run);

}  // namespace engine

}  // namespace pixolt
