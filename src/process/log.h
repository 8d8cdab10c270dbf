#pragma once
// The process log: time-stamped lines for the output pane and the project's log file.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace pixolt {

namespace process {

// Where log lines are shown (the GUI's output list; the command line prints them). Called on
// the interface thread only.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void AddLine(const std::string& line) = 0;
  virtual void Clear() = 0;
  // The lines of a project's log file replace the shown ones (a list suspends drawing meanwhile).
  virtual void Reload(const std::vector<std::string>& lines) {
    Clear();
    for (const std::string& line : lines) AddLine(line);
  }
};

void SetOutputSink(OutputSink* sink);  // null: lines only reach the log file

// Resets the reference time of "elpsd" (document construction and the start of each process).
void ResetProcessReferenceTime();

// "%02d/%02d/%04d - %02d:%02d:%02d elpsd %04d:%02d %s - physical RAM: %dMB/%dMB"
std::string FormatLogLine(const std::string& message, const std::tm& local, double elapsedSeconds,
                          std::int64_t usedMB, std::int64_t totalMB);

// Null text only pumps messages; empty text adds nothing; otherwise formats and appends.
//
// Lines may be logged from any thread (the engine logs from its workers). A line from another
// thread than the interface thread (the one that started the program) keeps its time stamp
// and waits in a queue until the interface thread logs again or calls FlushQueuedLogLines
// (RunPumping does so as it pumps).
void LogMessage(const char* text);
void LogMessage(const std::string& text);
// Adds a finished line to the output and to the current log file (a line break is added in the
// file when the line has none).
void AppendLogLine(const std::string& line);
// Hands the lines queued by other threads on, in the order they came. Interface thread only.
void FlushQueuedLogLines();
// Makes `path` the log file (a project's, on create and open) and shows its lines; "" means no
// file. Lines longer than kLogFileLineChars are shown in pieces of that length.
inline constexpr std::size_t kLogFileLineChars = 1023;
void LoadLogFile(const std::string& path);
// Forgets the log file when it is `path` (its project closes).
void ForgetLogFile(const std::string& path);
// The current log file, "" when there is none.
std::string GetLogFilePath();

}  // namespace process

}  // namespace pixolt
