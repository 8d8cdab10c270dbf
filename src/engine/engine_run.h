#pragma once
// What every engine call carries: the abort flag, the listener, the log, the thread count.

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "engine/bundler.h"
#include "support/parallel_for.h"

namespace pixolt {

namespace engine {

class RunControl {
 public:
  RunControl(CBundlerListener* listener, const BundlerLogCallback& log, int* abortFlag, int threads = 0);

  // The caller's flag (written by another thread) or the listener asks to stop.
  bool Aborted() const;
  // Records that the run stopped on request (the listener reports it from then on).
  void MarkAborted();

  void Log(const std::string& line) const;
  void Start(int steps, const std::string& text) const;
  void Step(double fraction, const std::string& text) const;
  void Stop(const std::string& text) const;
  int Threads() const { return m_nThreads; }

 private:
  CBundlerListener* m_pListener;
  BundlerLogCallback m_log;
  int* m_pAbort;
  int m_nThreads;
  mutable std::mutex m_mutex;
};

using support::ParallelFor;

// Resolves a requested thread count (0: all cores).
int ResolveThreads(int requested);

// printf-style text for the engine's log lines (cut at 1023 characters).
template <typename... Args>
std::string Format(const char* fmt, Args... args) {
  char buf[1024];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

}  // namespace engine

}  // namespace pixolt
