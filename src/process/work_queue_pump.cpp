#include "process/work_queue_pump.h"

#include <chrono>
#include <thread>
#include <utility>

#include "platform/prompt.h"
#include "process/pump_messages_thread.h"
#include "process/work_queue.h"

namespace pixolt {

namespace process {

namespace {
// Touched only by the thread that starts and stops finalisations.
CWorkQueue* g_pWorkQueue = nullptr;
constexpr std::chrono::milliseconds kStopPollPeriod{100};
}  // namespace

bool StartPumpThread(std::shared_ptr<PumpTarget> target) {
  if (!g_pWorkQueue) {
    auto queue = std::make_unique<CWorkQueue>();
    if (!queue->Create(1)) return false;
    g_pWorkQueue = queue.release();
  }
  if (HasPumpMessagesThread()) return true;
  auto* item = new CPumpMessagesThread(std::move(target));
  SetPumpMessagesThread(item);
  if (!g_pWorkQueue->InsertWorkItem(item)) {
    // Never reached a worker: it is still ours to drop.
    SetPumpMessagesThread(nullptr);
    delete item;
    return false;
  }
  return true;
}

void StopPumpThread() {
  AbortPumpMessagesThread();
  while (HasPumpMessagesThread()) {
    platform::PumpMessages();
    std::this_thread::sleep_for(kStopPollPeriod);
  }
  if (g_pWorkQueue) {
    g_pWorkQueue->Destroy();
    delete g_pWorkQueue;
    g_pWorkQueue = nullptr;
  }
}

bool HasPumpQueue() {
  return g_pWorkQueue != nullptr;
}

}  // namespace process

}  // namespace pixolt
