#pragma once
// The progress runner of tests: runs a process without a window and records what it showed,
// with the flags as they stood at each call. It can press Abort at a chosen step; the
// question goes to the installed prompt (a ScriptedPrompt answers it).

#include <optional>
#include <string>
#include <vector>

#include "process/progress.h"

namespace pixolt {

namespace process {

class RecordingProgressRunner : public HeadlessProgressRunner {
 public:
  struct Event {
    enum Kind { Open, StartProgress, StepProgress, EndProcess, TimerStarted, TimerStopped, Close };
    Kind kind = Open;
    int value = 0;  // range, position, timer id or dialog result
    std::string caption;
    std::string text;
    bool showRemaining = false;
    int running = -1;  // *m_pRunning, -1 without a running flag
    int abort = -1;    // *m_pAbort, -1 without an abort flag
  };

  // Presses Abort when StepProgress shows this position (once per run).
  std::optional<int> abortAtStep;

  std::vector<Event> events;
  int runs = 0;

  std::vector<Event> Of(Event::Kind kind) const;
  // The texts of the StepProgress calls, in order.
  std::vector<std::string> StepTexts() const;
  bool TimerWasStarted(int id) const;

 protected:
  void Opened(CModalProgressDlg& dlg) override;
  void StartProgress(CModalProgressDlg& dlg, int range, const std::string& caption, const std::string& text,
                     bool showRemaining) override;
  void StepProgress(CModalProgressDlg& dlg, int position, const std::string& text) override;
  void EndProcess(CModalProgressDlg& dlg) override;
  void TimerStarted(CModalProgressDlg& dlg, int id, int elapseMs) override;
  void TimerStopped(CModalProgressDlg& dlg, int id) override;
  void Closed(CModalProgressDlg& dlg, int result) override;

 private:
  Event Make(const CModalProgressDlg& dlg, Event::Kind kind, int value) const;
  bool m_bAbortPressed = false;
};

}  // namespace process

}  // namespace pixolt
