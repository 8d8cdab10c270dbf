#pragma once
// The stereo of dense pairs as messages between ranks. Rank 0 installs ClusterPairStereo in the
// dense stage, whose pair loop keeps as many pairs in flight as the other ranks take at once
// (in the waves that respect the coverage masks); the other ranks answer with AnswerDensePair.

#include <array>
#include <string>

#include "reconstruction/remote_pairs.h"

namespace pixolt {

namespace distributed {

class ClusterPairStereo : public reconstruction::RemotePairStereo {
 public:
  // Each working rank takes `pairsPerRank` pairs at once.
  explicit ClusterPairStereo(int pairsPerRank) : m_nPairsPerRank(pairsPerRank) {}
  int PairsAtOnce() const override;
  reconstruction::PairStereoResult Run(const reconstruction::PairStereoInput& in,
                                       const std::function<bool()>& aborted) override;

 private:
  int m_nPairsPerRank;
};

// A pair's stereo input as a request and back; the request's two orientations are kept in
// `orientations` (master, slave), where the input points. Throws for a malformed request.
std::string PackDensePair(const reconstruction::PairStereoInput& in);
reconstruction::PairStereoInput UnpackDensePair(const std::string& request,
                                                std::array<COrientation, 2>& orientations);

// A worker's side: the stereo of the pair in `request`. Throws for a malformed request.
std::string AnswerDensePair(const std::string& request);

}  // namespace distributed

}  // namespace pixolt
