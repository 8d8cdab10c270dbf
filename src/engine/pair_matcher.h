#pragma once
// Matching of image pairs: pair preselection, descriptor matching, geometric verification.

#include <set>
#include <utility>
#include <vector>

#include "engine/engine_files.h"
#include "engine/engine_run.h"

namespace pixolt {

namespace engine {

struct MatchOptions {
  double ratio = 0.8;
  double threshold = 1.0;  // verification threshold, pixels at the feature scale
  int minInliers = 20;
  int neighbours = 32;         // partners per image when preselecting
  int exhaustiveLimit = 100;   // up to this many images every pair is matched
  int sequenceNeighbours = 3;  // following images in the list always matched above the limit
  // Preselected pairs are first matched on this many strongest features; with fewer than
  // preemptiveMinMatches verified matches there they are skipped, otherwise those matches guide
  // the full matching to the parts of the two images that correspond (0: every pair matched in
  // full).
  int preemptiveFeatures = 0;
  int preemptiveMinMatches = 8;
  // RANSAC of the verification: confidence, and the most hypotheses tried.
  double confidence = 0.9999;
  int maxIterations = 1000;
  double focal = 0.0;  // pixels at full resolution; <= 0: unknown
  int threads = 1;
};

// Geometrically verified subset of `matches` between two feature sets: essential matrix when
// the focal length is known, fundamental matrix otherwise (RANSAC). Empty when fewer than
// `minInliers` survive.
std::vector<std::pair<int, int>> VerifyMatches(const FeatureSet& a, const FeatureSet& b,
                                               const std::vector<std::pair<int, int>>& matches,
                                               const MatchOptions& options);

// Candidate pairs (i < j, ascending). All pairs for small sets; otherwise each image's nearest
// images by a visual-word ranking, by position (images with a non-zero position) and its
// followers in the list.
std::vector<std::pair<int, int>> SelectPairs(const std::vector<FeatureSet>& features,
                                             const std::vector<std::array<double, 3>>& positions,
                                             const MatchOptions& options);

// Pairs not yet tried whose two images share at least `minShared` partners in the verified pairs
// (i < j, ascending). Images that overlap a common neighbour mostly overlap each other, which
// finds the overlapping pairs the visual words missed.
std::vector<std::pair<int, int>> SharedPartnerPairs(int images, const std::vector<PairMatches>& verified,
                                                    const std::set<std::pair<int, int>>& tried,
                                                    int minShared);

// Matches and verifies every candidate pair (preselected ones after a first look on their
// strongest features, which then guides the full matching, when options.preemptiveFeatures is
// set). Empty pairs are left out. Stops early
// (returning false) when the run is aborted.
bool MatchPairs(const std::vector<FeatureSet>& features, const std::vector<std::pair<int, int>>& candidates,
                const MatchOptions& options, const RunControl& run, std::vector<PairMatches>& out);

}  // namespace engine

}  // namespace pixolt
