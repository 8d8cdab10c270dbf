/*
 * Keeps one start time for the whole process behind a mutex and formats the time since then.
 * Reading does not stop the stopwatch. The steady clock keeps changes of the system time out of
 * the result.
 */
#include "support/stopwatch.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>

namespace pixolt {

namespace support {

namespace {
using Clock = std::chrono::steady_clock;
std::mutex g_mutex;
std::optional<Clock::time_point> g_start;
}  // namespace

void StartTimer() {
  std::lock_guard lock(g_mutex);
  g_start = Clock::now();
}

std::string GetElapsedTime() {
  std::lock_guard lock(g_mutex);
  if (!g_start) return FormatElapsedTime(0.0);
  return FormatElapsedTime(std::chrono::duration<double>(Clock::now() - *g_start).count());
}

void ResetTimer() {
  std::lock_guard lock(g_mutex);
  g_start.reset();
}

std::string FormatElapsedTime(double seconds) {
  // Rounds down: 0.0999 s gives 99 ms.
  const long long ms = seconds > 0.0 ? static_cast<long long>(std::floor(seconds * 1000.0)) : 0;
  const long long s = ms / 1000;
  char buf[48];
  // Hours are not wrapped into days, so 100 hours print as "100:00:00.000".
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", s / 3600, s / 60 % 60, s % 60, ms % 1000);
  return buf;
}

}  // namespace support

}  // namespace pixolt
