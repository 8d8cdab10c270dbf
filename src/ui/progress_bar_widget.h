#pragma once
// The on-screen progress bar with its remaining-time text: control 1006 of the progress
// dialog and control 1000 of the main frame's status bar. It draws a process::ProgressBar.

#include <QProgressBar>

#include "process/progress_bar.h"

namespace pixolt {

class CProgressBarWidget : public QProgressBar, private process::ProgressBar::Observer {
  Q_OBJECT
 public:
  // With `observe` the widget follows the bar by itself (the status bar); without it the
  // owner calls Refresh (the progress dialog refreshes all its parts at once).
  CProgressBarWidget(process::ProgressBar& bar, bool observe, QWidget* parent = nullptr);
  ~CProgressBarWidget() override;

  // Shows the bar's current range, position and text. Interface thread.
  void Refresh();

  static constexpr int kDialogControlId = 1006;
  static constexpr int kStatusBarControlId = 1000;

 private:
  void ProgressBarChanged() override;

  process::ProgressBar& m_bar;
  bool m_bObserving;
};

}  // namespace pixolt
