/*
 * Sends a pair's stereo through one process-wide pointer, or to the local RunPairStereo while that
 * is null.
 */
#include "reconstruction/remote_pairs.h"

#include <atomic>

namespace pixolt {

namespace reconstruction {

namespace {
// Not owned: replacing it deletes nothing.
std::atomic<RemotePairStereo*> g_remote{nullptr};
}

void SetRemotePairStereo(RemotePairStereo* remote) {
  g_remote = remote;
}

RemotePairStereo* InstalledRemotePairStereo() {
  return g_remote;
}

PairStereoResult RunPairStereoAnywhere(const PairStereoInput& in, const std::function<bool()>& aborted) {
  // A single load, so the pointer tested is the one called.
  if (RemotePairStereo* remote = g_remote) return remote->Run(in, aborted);
  return RunPairStereo(in, aborted);
}

}  // namespace reconstruction

}  // namespace pixolt
