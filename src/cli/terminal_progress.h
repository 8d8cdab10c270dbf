#pragma once
// Processes on the command line: the progress dialog becomes one bar line on stderr, log
// lines go to stdout, timers fire from the message pump, and Ctrl+C is the Abort button
// (with its question; a second Ctrl+C, or one during a process that cannot be aborted, ends
// the program as usual).

#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "process/log.h"
#include "process/progress.h"

namespace pixolt {

namespace cli {

class TerminalProgress : public process::HeadlessProgressRunner, public process::OutputSink {
 public:
  struct Options {
    std::ostream* out;  // log lines
    std::ostream* err;  // the bar
    // A terminal: the bar is redrawn in place. Otherwise a line per started process and per
    // tenth of progress.
    bool interactive = false;
    int width = 80;
  };
  explicit TerminalProgress(Options options);

  int RunModal(process::CModalProgressDlg& dlg) override;

  // process::OutputSink: every line is printed once; a project's earlier log is not.
  void AddLine(const std::string& line) override;
  void Clear() override {}
  void Reload(const std::vector<std::string>&) override {}

  // The message pump of the command line: fires due timers and answers Ctrl+C.
  void Pump();

  // What the Ctrl+C handler does while a process runs (async-signal-safe).
  static void Interrupt();

 protected:
  void Changed(process::CModalProgressDlg& dlg) override;
  void StartProgress(process::CModalProgressDlg& dlg, int range, const std::string& caption,
                     const std::string& text, bool showRemaining) override;
  void Closed(process::CModalProgressDlg& dlg, int result) override;

 private:
  std::string BarLine(process::CModalProgressDlg& dlg) const;
  // Under m_mutex.
  void Draw(process::CModalProgressDlg& dlg, bool force);
  void Erase();
  process::CModalProgressDlg* Innermost();

  Options m_options;
  std::mutex m_mutex;
  std::vector<process::CModalProgressDlg*> m_dialogs;  // running, innermost last
  bool m_bDrawn = false;
  bool m_bPending = false;      // a change waits for its redraw
  bool m_bToldNoAbort = false;  // the pending Ctrl+C has been answered "cannot be aborted"
  bool m_bAsking = false;       // Ctrl+C's question is on the terminal
  std::chrono::steady_clock::time_point m_lastDraw{};
  int m_nLastTenth = 0;
  std::string m_strCaption;
};

// Installs the terminal for log lines, processes and message pumping (the command line's
// start-up calls it once).
void InstallTerminalProcesses();

}  // namespace cli

}  // namespace pixolt
