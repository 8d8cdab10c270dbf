#pragma once
// The engine's items as messages between ranks: features of one image, matches of a block of
// candidate pairs. Rank 0 installs ClusterStages in the engine; the other ranks answer with
// AnswerEngineItem.

#include <cstdint>
#include <functional>
#include <string>

#include "distributed/rank_farm.h"
#include "engine/remote_stages.h"

namespace pixolt {

namespace distributed {

// Rank 0's side: the items go out through the rank farm, the results come back into their
// slots and every file is written here, by the engine's own writers.
class ClusterStages : public engine::RemoteStages {
 public:
  // `log` takes the lines that say how each stage was spread over the ranks (the process log).
  explicit ClusterStages(std::function<void(const std::string&)> log) : m_log(std::move(log)) {}
  bool FindFeatures(const std::vector<std::string>& images, long long maxPixels,
                    const engine::DetectorOptions& options, int imagesAtOnce, const engine::RunControl& run,
                    const std::function<void(int)>& done, std::vector<int>& counts) override;
  bool MatchPairs(const std::vector<std::string>& keyFiles,
                  const std::vector<std::pair<int, int>>& candidates, const engine::MatchOptions& options,
                  const engine::RunControl& run, std::vector<engine::PairMatches>& out) override;

 private:
  bool Finished(const FarmResult& farm, const char* items) const;
  std::function<void(const std::string&)> m_log;
};

// A worker's side: the reply to an engine item (kind kFeatures or kMatches), with `threads`
// threads for the matching (0: every core). Throws for another kind or a malformed request.
std::string AnswerEngineItem(std::uint8_t kind, const std::string& request, int threads);

// Consecutive blocks of `pairs` candidate pairs for `workers` ranks: small enough that every
// rank gets several (uneven pairs even out), large enough that a message carries real work.
int MatchBlockSize(int pairs, int workers);

}  // namespace distributed

}  // namespace pixolt
