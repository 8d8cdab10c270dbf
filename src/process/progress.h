#pragma once
// Processes: a worker that runs inside a modal progress dialog, reports its steps, logs, and
// stops at its next step once the user has confirmed Abort.
//
// CModalProgressDlg holds everything a process sees (flags, bar, texts, timers) and no
// widget. How the dialog is shown is a ProgressRunner's business: the Qt window in the GUI,
// the terminal bar in the command line, a recording in tests. A process body is therefore
// written once and runs under each of them.

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "process/progress_bar.h"
#include "process/pump_target.h"

namespace pixolt {

namespace process {

class CModalProgressDlg;

// Results of DoModal.
inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

// Timer 100 starts the worker once the dialog is up; a process starts timer 101 for a phase
// without measurable progress.
inline constexpr int kTimerRunWorker = 100;
inline constexpr int kTimerRunWorkerMs = 300;
inline constexpr int kTimerIndeterminate = 101;
inline constexpr int kTimerIndeterminateMs = 1000;

inline constexpr const char* kAbortQuestion = "Do you want to abort current process?";

// The process body: called once with the dialog and the argument given at construction.
using ProcessWorker = std::function<void(CModalProgressDlg* dlg, void* argument)>;

// What shows a running dialog. Everything but Changed comes on the interface thread.
class ProgressDisplay {
 public:
  virtual ~ProgressDisplay() = default;
  // Caption, texts, the bar or the Abort button changed. May come from any thread.
  virtual void Changed() = 0;
  // Ends the modal loop with `result` once the handler that called it has returned.
  virtual void Close(int result) = 0;
  // Calls the dialog's OnTimer(id) every `elapseMs` until StopTimer(id).
  virtual void StartTimer(int id, int elapseMs) = 0;
  virtual void StopTimer(int id) = 0;
  // The window a pump thread keeps alive; null when there is none.
  virtual std::shared_ptr<PumpTarget> GetPumpTarget() { return nullptr; }

  // The calls of the process, for displays that show or record them as they come.
  virtual void OnStartProgress(int /*range*/, const std::string& /*caption*/, const std::string& /*text*/,
                               bool /*showRemaining*/) {}
  virtual void OnStepProgress(int /*position*/, const std::string& /*text*/) {}
  virtual void OnEndProcess() {}
};

// Shows a dialog modally: attaches a display, calls OnInitDialog, delivers its timers until
// the dialog closes, detaches and returns the result.
class ProgressRunner {
 public:
  virtual ~ProgressRunner() = default;
  virtual int RunModal(CModalProgressDlg& dlg) = 0;
};

// The runner of this program; headless (HeadlessProgressRunner) until one is installed.
ProgressRunner& GetProgressRunner();
// Installs a runner (null: headless again); returns the previous one.
std::shared_ptr<ProgressRunner> SetProgressRunner(std::shared_ptr<ProgressRunner> runner);

// Installs a runner for a scope and puts the previous one back.
class ScopedProgressRunner {
 public:
  explicit ScopedProgressRunner(std::shared_ptr<ProgressRunner> runner)
      : m_previous(SetProgressRunner(std::move(runner))) {}
  ~ScopedProgressRunner() { SetProgressRunner(std::move(m_previous)); }
  ScopedProgressRunner(const ScopedProgressRunner&) = delete;
  ScopedProgressRunner& operator=(const ScopedProgressRunner&) = delete;

 private:
  std::shared_ptr<ProgressRunner> m_previous;
};

class CModalProgressDlg : private ProgressBar::Observer {
 public:
  // `running` and `abort` are usually the document's m_bBusy and m_bAbort; either may be
  // null. Without an abort flag the Abort button stays disabled.
  CModalProgressDlg(ProcessWorker worker, void* argument, int* running, int* abort);
  ~CModalProgressDlg() override;
  CModalProgressDlg(const CModalProgressDlg&) = delete;
  CModalProgressDlg& operator=(const CModalProgressDlg&) = delete;

  // Runs the process through the program's runner (or the given one) and returns when the
  // dialog has closed: kDialogOk after EndProcess, kDialogCancel without a worker. An
  // exception of the worker closes the dialog and comes out of here.
  int DoModal();
  int DoModal(ProgressRunner& runner);

  // ---- what a worker calls (interface thread) ----
  // Range 0..range at 0, start time now, the bar's text "Starting", "0%", the text, the
  // caption; forgets the last position; then processes pending messages.
  void StartProgress(int range, const std::string& caption, const std::string& text, bool showRemaining);
  // Shows position and text when the position is new or `force` is set, then processes
  // pending messages.
  void StepProgress(int position, const std::string& text, bool force);
  // Clears the running flag and closes the dialog with OK (the worker goes on to its end).
  void EndProcess();
  // Timer 101 advances the bar by one position every period (see OnTimer).
  void SetTimer(int id, int elapseMs);
  void KillTimer(int id);

  // The dialog's parts for listeners that report from engine threads (thread-safe).
  ProgressBar& GetProgressBar() { return m_bar; }
  void SetText(const std::string& text);
  void SetPercentText(const std::string& text);
  // The window a pump thread keeps alive while a long call holds the interface thread.
  std::shared_ptr<PumpTarget> GetPumpTarget();

  // ---- what a runner and its display call (interface thread) ----
  void Attach(ProgressDisplay* display);
  // Sets the running flag, clears the abort flag, enables Abort when there is an abort flag,
  // and starts timer 100; without a worker closes at once with Cancel.
  void OnInitDialog();
  // Timer 100 runs the worker once; timer 101 advances the bar and processes messages.
  void OnTimer(int id);
  // The Abort button: asks the question; Yes sets the abort flag and disables the button.
  void OnAbort();

  struct Texts {
    std::string caption = "Process";
    std::string percent = "0%";
    std::string text;
    bool abortEnabled = false;
  };
  Texts GetTexts() const;
  // EndProcess was called (or the dialog closed without a worker).
  bool IsEnded() const;

  // ---- as given at construction ----
  ProcessWorker m_pfnWorker;
  void* m_pArgument;
  int* m_pRunning;
  int* m_pAbort;
  // Last position shown, -1 after StartProgress.
  int m_nLastPos = -1;

 private:
  void ProgressBarChanged() override;
  void NotifyChanged();
  void Close(int result);
  ProgressDisplay* Display() const;

  ProgressBar m_bar;
  mutable std::mutex m_mutex;  // guards m_texts and m_bEnded
  Texts m_texts;
  // Held while Changed runs, so that a display is never called after it was detached.
  mutable std::recursive_mutex m_displayMutex;
  ProgressDisplay* m_pDisplay = nullptr;
  bool m_bWorkerStarted = false;
  bool m_bEnded = false;
  std::exception_ptr m_workerError;
};

// Runs a dialog without a window: the worker starts at once on the calling thread. Timers
// fire when the program pumps messages (see DeliverDueTimers). Subclasses see the calls of
// the process through the Display hooks.
class HeadlessProgressRunner : public ProgressRunner {
 public:
  int RunModal(CModalProgressDlg& dlg) override;

 protected:
  // Hooks of one run, called with the dialog being run.
  virtual void Opened(CModalProgressDlg& /*dlg*/) {}
  virtual void Changed(CModalProgressDlg& /*dlg*/) {}
  virtual void StartProgress(CModalProgressDlg& /*dlg*/, int /*range*/, const std::string& /*caption*/,
                             const std::string& /*text*/, bool /*showRemaining*/) {}
  virtual void StepProgress(CModalProgressDlg& /*dlg*/, int /*position*/, const std::string& /*text*/) {}
  virtual void EndProcess(CModalProgressDlg& /*dlg*/) {}
  virtual void TimerStarted(CModalProgressDlg& /*dlg*/, int /*id*/, int /*elapseMs*/) {}
  virtual void TimerStopped(CModalProgressDlg& /*dlg*/, int /*id*/) {}
  virtual void Closed(CModalProgressDlg& /*dlg*/, int /*result*/) {}

 private:
  class Session;
  friend void DeliverDueTimers();
};

// Fires the due timers of the headless dialogs that run on the calling thread. Programs
// without an event loop call it from their message pump (the command line does).
void DeliverDueTimers();

}  // namespace process

}  // namespace pixolt
