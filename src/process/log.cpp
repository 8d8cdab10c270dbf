#include "process/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/prompt.h"
#include "support/system_info.h"

namespace pixolt {

namespace process {

namespace {
std::mutex g_mutex;  // guards everything below; never held while calling out
OutputSink* g_sink = nullptr;
std::string g_logPath;
std::chrono::steady_clock::time_point g_reference = std::chrono::steady_clock::now();
// Static initialisation runs on the thread that starts the program.
const std::thread::id g_interfaceThread = std::this_thread::get_id();
std::deque<std::string> g_queued;

bool OnInterfaceThread() {
  std::lock_guard lock(g_mutex);
  return std::this_thread::get_id() == g_interfaceThread;
}

// Shows the line and appends it to the current project's log file (interface thread).
void Deliver(const std::string& line) {
  OutputSink* sink;
  std::string path;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
    path = g_logPath;
  }
  if (sink) sink->AddLine(line);
  if (path.empty()) return;
  // A file whose last line was cut off (a crash, an editor) must not swallow the new line.
  bool unterminated = false;
  if (std::ifstream in{path, std::ios::binary | std::ios::ate}; in && in.tellg() > 0) {
    in.seekg(-1, std::ios::end);
    unterminated = in.get() != '\n';
  }
  // A log file that cannot be opened costs only the file copy of the line.
  std::ofstream out(path, std::ios::app | std::ios::binary);
  if (!out) return;
  if (unterminated) out << '\n';
  out << line;
  if (line.back() != '\n') out << '\n';
}
}  // namespace

void SetOutputSink(OutputSink* sink) {
  std::lock_guard lock(g_mutex);
  g_sink = sink;
}

void ResetProcessReferenceTime() {
  std::lock_guard lock(g_mutex);
  g_reference = std::chrono::steady_clock::now();
}

std::string FormatLogLine(const std::string& message, const std::tm& local, double elapsedSeconds,
                          std::int64_t usedMB, std::int64_t totalMB) {
  const long whole = static_cast<long>(std::floor(std::max(0.0, elapsedSeconds)));
  char head[128];
  std::snprintf(head, sizeof head, "%02d/%02d/%04d - %02d:%02d:%02d elpsd %04ld:%02ld ", local.tm_mday,
                local.tm_mon + 1, local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, whole / 60,
                whole % 60);
  char tail[96];
  std::snprintf(tail, sizeof tail, " - physical RAM: %lldMB/%lldMB", static_cast<long long>(usedMB),
                static_cast<long long>(totalMB));
  return std::string(head) + message + tail;
}

void LogMessage(const char* text) {
  if (!text) {
    if (OnInterfaceThread()) platform::PumpMessages();
    return;
  }
  LogMessage(std::string(text));
}

void LogMessage(const std::string& text) {
  if (text.empty()) return;
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  double elapsed;
  {
    std::lock_guard lock(g_mutex);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_reference).count();
  }
  AppendLogLine(
      FormatLogLine(text, local, elapsed, support::PhysicalMemoryUsedMB(), support::PhysicalMemoryTotalMB()));
  if (OnInterfaceThread()) platform::PumpMessages();
}

void AppendLogLine(const std::string& line) {
  if (!OnInterfaceThread()) {
    if (line.empty()) return;
    std::lock_guard lock(g_mutex);
    g_queued.push_back(line);
    return;
  }
  platform::PumpMessages();
  if (line.empty()) return;
  FlushQueuedLogLines();
  Deliver(line);
}

void FlushQueuedLogLines() {
  for (;;) {
    std::string line;
    {
      std::lock_guard lock(g_mutex);
      if (g_queued.empty()) return;
      line = std::move(g_queued.front());
      g_queued.pop_front();
    }
    Deliver(line);
  }
}

void LoadLogFile(const std::string& path) {
  OutputSink* sink;
  {
    std::lock_guard lock(g_mutex);
    g_logPath = path;
    sink = g_sink;
  }
  if (path.empty()) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Read as through a buffer of kLogFileLineChars: a longer line shows in pieces, all of it.
    std::size_t at = 0;
    do {
      lines.push_back(line.substr(at, kLogFileLineChars));
      at += kLogFileLineChars;
    } while (at < line.size());
  }
  if (sink) sink->Reload(lines);
}

void ForgetLogFile(const std::string& path) {
  std::lock_guard lock(g_mutex);
  if (g_logPath == path) g_logPath.clear();
}

std::string GetLogFilePath() {
  std::lock_guard lock(g_mutex);
  return g_logPath;
}

}  // namespace process

}  // namespace pixolt
