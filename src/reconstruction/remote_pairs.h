#pragma once
// The stereo of dense pairs taken by other processes: the ranks of a cluster run. The program
// that starts those processes installs an implementation; without one every pair runs here.

#include <functional>

#include "reconstruction/pair_stereo.h"

namespace pixolt {

namespace reconstruction {

class RemotePairStereo {
 public:
  virtual ~RemotePairStereo() = default;
  // Pairs in flight at once that keep every process busy (the pair loop's threads).
  virtual int PairsAtOnce() const = 0;
  // RunPairStereo of `in` on another process; called from several threads at once. A process
  // that fails gives the status Aborted (said in the log).
  virtual PairStereoResult Run(const PairStereoInput& in, const std::function<bool()>& aborted) = 0;
};

// The installed implementation (null: none). Set before a run starts, cleared after it ends.
void SetRemotePairStereo(RemotePairStereo* remote);
RemotePairStereo* InstalledRemotePairStereo();

// The pair's stereo through the installed implementation, or here.
PairStereoResult RunPairStereoAnywhere(const PairStereoInput& in, const std::function<bool()>& aborted);

}  // namespace reconstruction

}  // namespace pixolt
