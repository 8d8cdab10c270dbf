/*
 * Passes log lines and progress to the caller one at a time, and polls two stop sources, the
 * caller's flag and the listener. One non-recursive mutex covers both kinds of output, so a
 * callback must not call back into them.
 */
#include "engine/engine_run.h"

#include <algorithm>
#include <thread>

namespace pixolt {

namespace engine {

RunControl::RunControl(CBundlerListener* listener, const BundlerLogCallback& log, int* abortFlag, int threads)
    : m_pListener(listener), m_log(log), m_pAbort(abortFlag), m_nThreads(ResolveThreads(threads)) {}

bool RunControl::Aborted() const {
  // The flag is a plain int written by the caller's thread; read it atomically.
  if (m_pAbort && __atomic_load_n(m_pAbort, __ATOMIC_RELAXED) != 0) return true;
  // Asked without the mutex, so it can run while another thread is inside Step or Log.
  return m_pListener && m_pListener->IsAborted();
}

void RunControl::MarkAborted() {
  // The caller's flag stays untouched; without a listener nothing is recorded.
  if (m_pListener) m_pListener->Abort();
}

void RunControl::Log(const std::string& line) const {
  if (!m_log) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_log(line);
}

void RunControl::Start(int steps, const std::string& text) const {
  if (!m_pListener) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pListener->Start(steps, text);
}

void RunControl::Step(double fraction, const std::string& text) const {
  if (!m_pListener) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A fraction of 1.02 from rounding reaches the listener as 1.0.
  m_pListener->Step(std::clamp(fraction, 0.0, 1.0), text);
}

void RunControl::Stop(const std::string& text) const {
  if (!m_pListener) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_pListener->Stop(text);
}

int ResolveThreads(int requested) {
  if (requested > 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown; the result is still at least 1.
  return hw > 0 ? int(hw) : 1;
}

}  // namespace engine

}  // namespace pixolt
