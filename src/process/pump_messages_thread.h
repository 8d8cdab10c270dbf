#pragma once
// A work item that asks the progress dialog to process its messages once a second while the
// interface thread is busy in a long call (the finalising point-cloud filters).
//
// The item deletes itself when its loop ends (after Abort or when the window is gone) and,
// just before, clears the process-wide slot that names it. The slot is guarded so that a
// caller aborting the item through the slot never touches an item that is being deleted.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "process/pump_target.h"
#include "process/work_queue.h"

namespace pixolt {

class CPumpMessagesThread : public CWorkItemBase {
 public:
  static constexpr std::chrono::milliseconds kPumpPeriod{1000};

  // Create with new: DoWork deletes the item. An item that never runs (its queue was
  // destroyed first) stays with whoever made it.
  explicit CPumpMessagesThread(std::shared_ptr<process::PumpTarget> target);

  // Posts a pump request to the window once per period until Abort or until the window is
  // gone; then clears the process-wide slot if it names this item and deletes the item.
  void DoWork(int threadContext) override;
  // Requests the stop; a loop in progress ends at once instead of finishing its sleep.
  // An Abort that comes before DoWork starts is kept, so the loop then never begins.
  void Abort() override;

  std::atomic<int> m_bRunning{0};
  std::atomic<int> m_bStop{0};
  std::shared_ptr<process::PumpTarget> m_hWnd;

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
};

// The process-wide pump item of a running finalisation, or none.
namespace process {

// Names the item in the slot (null to clear it).
void SetPumpMessagesThread(CPumpMessagesThread* item);
bool HasPumpMessagesThread();
// Calls Abort on the item in the slot, if any, safely against its self-deletion.
void AbortPumpMessagesThread();

}  // namespace process

}  // namespace pixolt
