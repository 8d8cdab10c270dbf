#include "ui/progress_bar_widget.h"

#include <QThread>
#include <algorithm>

namespace pixolt {

CProgressBarWidget::CProgressBarWidget(process::ProgressBar& bar, bool observe, QWidget* parent)
    : QProgressBar(parent), m_bar(bar), m_bObserving(observe) {
  setTextVisible(true);
  setAlignment(Qt::AlignCenter);
  Refresh();
  if (m_bObserving) m_bar.SetObserver(this);
}

CProgressBarWidget::~CProgressBarWidget() {
  // After this no engine thread can reach the widget any more.
  if (m_bObserving) m_bar.SetObserver(nullptr);
}

void CProgressBarWidget::Refresh() {
  const process::ProgressBar::State state = m_bar.Get();
  // An empty range would turn the bar into a busy animation; it shows empty instead.
  const int upper = std::max(state.upper, state.lower + 1);
  setRange(state.lower, upper);
  setValue(std::clamp(state.position, state.lower, upper));
  setFormat(QString::fromStdString(m_bar.DisplayText()));
}

void CProgressBarWidget::ProgressBarChanged() {
  if (QThread::currentThread() == thread())
    Refresh();
  else
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
}

}  // namespace pixolt
