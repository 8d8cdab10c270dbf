/*
 * Runs a call on its own thread while the calling thread loops over flushing log lines, pumping
 * messages and waiting for the done flag, then joins and rethrows whatever the call threw.
 */
#include "process/run_pumping.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/prompt.h"
#include "process/log.h"

namespace pixolt {

namespace process {

namespace {
// Often enough for a dialog to feel alive, rarely enough to cost nothing.
constexpr std::chrono::milliseconds kPumpPeriod{15};
}  // namespace

void RunPumpingCall(const std::function<void()>& fn) {
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      fn();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard lock(mutex);
    done = true;
    finished.notify_all();
  });
  for (;;) {
    FlushQueuedLogLines();
    platform::PumpMessages();
    std::unique_lock lock(mutex);
    if (finished.wait_for(lock, kPumpPeriod, [&] { return done; })) break;
  }
  worker.join();
  // Lines logged after the loop's last flush are still queued; this hands them on even when an
  // exception follows.
  FlushQueuedLogLines();
  if (error) std::rethrow_exception(error);
}

}  // namespace process

}  // namespace pixolt
