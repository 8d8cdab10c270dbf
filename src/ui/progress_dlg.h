#pragma once
// The "Process" dialog of the desktop application: it shows a process::CModalProgressDlg
// (bar with remaining time, percentage, text, Abort) and runs its worker from its event loop.

#include <QDialog>
#include <map>
#include <memory>

#include "process/progress.h"

class QLabel;
class QPushButton;
class QTimer;

namespace pixolt {

class CProgressBarWidget;

class CProgressDlgWindow : public QDialog, public process::ProgressDisplay {
  Q_OBJECT
 public:
  CProgressDlgWindow(process::CModalProgressDlg& dlg, QWidget* parent = nullptr);
  ~CProgressDlgWindow() override;

  // Shows the dialog until the process closes it; the dialog's result.
  int Run();

  // process::ProgressDisplay
  void Changed() override;
  void Close(int result) override;
  void StartTimer(int id, int elapseMs) override;
  void StopTimer(int id) override;
  std::shared_ptr<process::PumpTarget> GetPumpTarget() override;

  CProgressBarWidget* GetProgressBar() const { return m_pBar; }
  QLabel* GetPercentLabel() const { return m_pPercent; }
  QLabel* GetTextLabel() const { return m_pText; }
  QPushButton* GetAbortButton() const { return m_pAbort; }

  // The event a pump thread posts (the registered message "WM_PUMPMESSAGESTHREAD_PUMPMESSAGES").
  static int PumpEventType();

  static constexpr int kDialogId = 313;
  static constexpr int kPercentId = 1007;
  static constexpr int kTextId = 1008;
  static constexpr int kAbortId = 1019;

 protected:
  bool event(QEvent* e) override;
  // Neither Escape nor the window manager ends a running process; Abort does.
  void reject() override {}
  void closeEvent(QCloseEvent* e) override;

 private:
  class PumpTarget;
  void Refresh();

  process::CModalProgressDlg& m_dlg;
  CProgressBarWidget* m_pBar;
  QLabel* m_pPercent;
  QLabel* m_pText;
  QPushButton* m_pAbort;
  std::map<int, QTimer*> m_timers;
  std::shared_ptr<PumpTarget> m_pPumpTarget;
  bool m_bClosed = false;
  int m_nResult = process::kDialogCancel;
};

// Shows every process of the program in a CProgressDlgWindow.
class CQtProgressRunner : public process::ProgressRunner {
 public:
  int RunModal(process::CModalProgressDlg& dlg) override;
};

namespace ui {
// Installs CQtProgressRunner as the program's runner (the desktop application at start-up).
void InstallQtProgressRunner();
}  // namespace ui

}  // namespace pixolt
