#include "process/log.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "outside/tools/system_info.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"

namespace process {

namespace {
std::mutex g_mutex;
OutputSink* g_sink = nullptr;
CPixoltDoc* g_doc = nullptr;
std::chrono::steady_clock::time_point g_reference = std::chrono::steady_clock::now();

std::string LogFilePath(const CPixoltDoc& doc) { return doc.GetProjectFilePath("", "log"); }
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
    platform::PumpMessages();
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
  AppendLogLine(FormatLogLine(text, local, elapsed, tools::PhysicalMemoryUsedMB(), tools::PhysicalMemoryTotalMB()));
  platform::PumpMessages();
}

void AppendLogLine(const std::string& line) {
  platform::PumpMessages();
  if (line.empty()) return;
  std::lock_guard lock(g_mutex);
  if (g_sink) g_sink->AddLine(line);
  if (!g_doc || g_doc->GetPathName().empty()) return;
  // A log file that cannot be opened costs only the file copy of the line.
  std::ofstream out(LogFilePath(*g_doc), std::ios::app | std::ios::binary);
  if (!out) return;
  out << line;
  if (line.back() != '\n') out << '\n';
}

void LoadLogFile(CPixoltDoc* doc) {
  std::lock_guard lock(g_mutex);
  g_doc = doc;
  if (!doc) return;
  std::ifstream in(LogFilePath(*doc), std::ios::binary);
  if (!in) return;
  if (g_sink) g_sink->Clear();
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1023) line.resize(1023);
    if (g_sink) g_sink->AddLine(line);
  }
}

void ForgetLogDocument(CPixoltDoc* doc) {
  std::lock_guard lock(g_mutex);
  if (g_doc == doc) g_doc = nullptr;
}

CPixoltDoc* GetLogDocument() {
  std::lock_guard lock(g_mutex);
  return g_doc;
}

}  // namespace process
