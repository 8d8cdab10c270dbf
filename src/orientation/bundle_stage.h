#pragma once
// The bundle stage of a project: the engine's bundle adjustment over the match file, judged by its result file and retried from
// the second and third best initial pairs of the engine's pair scores when the block did not
// come together.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bundler.h"

namespace pixolt {

class CCameraPassport;
class CPixoltDoc;

namespace orientation {

// The bundle stage: true when a run was accepted and its orientations are loaded.
bool RunBundle(CPixoltDoc& doc);

// Observations farther than this from their point's projection are outliers: 0.00375 times the
// longer side of the passport's raster, in pixels.
double MaxReprojectionErrorFor(const CCameraPassport& passport);

// The engine's bundle settings for a project (initial pair -1, -1: the engine chooses).
CDoBundleParams ProjectBundleParams(const CPixoltDoc& doc);

// One line of the engine's "pairwise_scores.txt": higher scores are better initial pairs.
struct PairScore {
  int first = 0;
  int second = 0;
  double score = 0.0;
};

// The non-empty lines of a pair score file that read as "%d %d %lf", best first (equal scores
// keep the file's order); nothing when the file cannot be opened.
std::optional<std::vector<PairScore>> ReadPairScores(const std::string& path);

enum class BundleVerdict {
  Accepted,  // the result file names points and at least half of its cameras are oriented
  Rejected,  // readable, but the block did not come together
  Failed     // no result file, or one that cannot be read
};

// Judges a result file: accepted when it names more than zero points and at least half of
// its cameras (integer half) have a focal length other than 0.
BundleVerdict JudgeBundleResult(const std::string& resultPath);

// The runs of one bundle stage: `run` is called with `params` (its initial pair first as
// given), and after a rejected result again with the pairs at ranks 1 and 2 of the pair score
// file, at most three runs in all. `run` returns the engine's result code; nonzero is a failure.
// True when a run was accepted.
bool RunBundleAttempts(CDoBundleParams params, const std::string& resultPath, const std::string& scoresPath,
                       const std::function<int(const CDoBundleParams&)>& run);

}  // namespace orientation

}  // namespace pixolt
