#pragma once
// Incremental structure from motion: initial pair, robust pose registration, triangulation,
// local and global bundle adjustment, outlier filtering and retriangulation.

#include <vector>

#include "engine/engine_files.h"
#include "engine/engine_run.h"
#include "engine/reconstruction.h"
#include "engine/track_extension.h"

namespace pixolt {

namespace engine {

struct MapperOptions {
  double focal = 0.0;  // pixels, full resolution
  bool refineFocal = false;
  bool refineDistortion = false;
  double focalPriorWeight = 0.0;
  int initImage1 = -1;
  int initImage2 = -1;
  double pnpThreshold = 4.0;    // pixels
  double maxError = 4.0;        // pixels
  double mergeError = 4.0;      // pixels
  double minTriAngleDeg = 1.5;  // point creation
  double initMinAngleDeg = 4.0;
  int minPnPInliers = 15;
  int localImages = 8;
  int maxInitAttempts = 3;
  double lossScale = 1.0;  // pixels
  bool twoViewTracks =
      false;  // triangulate tracks seen in two images only (always when only two have tracks)
  bool verbose = false;
  // When set, the adjusted block's points take guided observations before the last filter.
  DescriptorSource descriptors;
  TrackExtensionOptions extension;
};

// Fills views (features, principal points) and tracks from feature sets and verified matches.
// A track meets every image at most once: a match that would join two features of one image into
// a track is left out, the strongest pairs' matches going in first. Features at one position (one
// keypoint described at several orientations) are one node of the tracks: the first of them.
void BuildReconstruction(const std::vector<FeatureSet>& features,
                         const std::vector<std::vector<Rgb>>& colours, const std::vector<PairMatches>& pairs,
                         Reconstruction& rec);

// Scores of candidate initial pairs: inliers of the relative pose weighted by parallax,
// highest first.
std::vector<PairScore> ScoreInitialPairs(const Reconstruction& rec, const std::vector<PairMatches>& pairs,
                                         const MapperOptions& options, const RunControl& run);

// Runs the reconstruction. False when no initial pair could be reconstructed or on abort.
bool RunIncrementalMapper(Reconstruction& rec, const std::vector<PairMatches>& pairs,
                          const std::vector<PairScore>& scores, const MapperOptions& options,
                          const RunControl& run);

}  // namespace engine

}  // namespace pixolt
