#pragma once
// The engine's independent items (features of an image, matches of a block of pairs) taken by
// other processes: the ranks of a cluster run. The program that starts those processes installs
// an implementation; without one every item runs in this process.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_files.h"
#include "engine/engine_run.h"
#include "engine/feature_detector.h"
#include "engine/pair_matcher.h"

namespace pixolt {

namespace engine {

class RemoteStages {
 public:
  virtual ~RemoteStages() = default;
  // What DetectAndWriteFeatures does for every image, the files written by this process:
  // counts[i] is the feature count or -1; done(i) runs as each image's result is written (on
  // any thread). A process detects up to `imagesAtOnce` images at once. False when the run
  // stopped (aborted, or a process failed: said in the log).
  virtual bool FindFeatures(const std::vector<std::string>& images, long long maxPixels,
                            const DetectorOptions& options, int imagesAtOnce, const RunControl& run,
                            const std::function<void(int)>& done, std::vector<int>& counts) = 0;
  // What MatchPairs does, the features read from `keyFiles` (one per image) by whoever matches.
  virtual bool MatchPairs(const std::vector<std::string>& keyFiles,
                          const std::vector<std::pair<int, int>>& candidates, const MatchOptions& options,
                          const RunControl& run, std::vector<PairMatches>& out) = 0;
};

// The installed implementation (null: none). Set before a run starts, cleared after it ends.
void SetRemoteStages(RemoteStages* stages);
RemoteStages* InstalledRemoteStages();

}  // namespace engine

}  // namespace pixolt
