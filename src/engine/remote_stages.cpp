/*
 * Holds one process-wide pointer that is swapped and read atomically and never deleted here.
 */
#include "engine/remote_stages.h"

#include <atomic>

namespace pixolt {

namespace engine {

namespace {
std::atomic<RemoteStages*> g_stages{nullptr};
}

void SetRemoteStages(RemoteStages* stages) {
  g_stages = stages;
}

RemoteStages* InstalledRemoteStages() {
  return g_stages;
}

}  // namespace engine

}  // namespace pixolt
