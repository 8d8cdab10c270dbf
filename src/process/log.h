#pragma once
// The process log: time-stamped lines for the output pane and the project's log file.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CPixoltDoc;

namespace process {

// Where log lines are shown (the GUI's output list; the command line prints them).
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void AddLine(const std::string& line) = 0;
  virtual void Clear() = 0;
};

void SetOutputSink(OutputSink* sink);  // null: lines only reach the log file

// Resets the reference time of "elpsd" (document construction and the start of each process).
void ResetProcessReferenceTime();

// "%02d/%02d/%04d - %02d:%02d:%02d elpsd %04d:%02d %s - physical RAM: %dMB/%dMB"
std::string FormatLogLine(const std::string& message, const std::tm& local, double elapsedSeconds,
                          std::int64_t usedMB, std::int64_t totalMB);

// Null text only pumps messages; empty text adds nothing; otherwise formats and appends.
void LogMessage(const char* text);
void LogMessage(const std::string& text);
// Adds a finished line to the output and to the current document's log file.
void AppendLogLine(const std::string& line);
// Remembers the document and shows its log file's lines (called on create and open).
void LoadLogFile(CPixoltDoc* doc);
// Forgets the document when it closes.
void ForgetLogDocument(CPixoltDoc* doc);
CPixoltDoc* GetLogDocument();

}  // namespace process
