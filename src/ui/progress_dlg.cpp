/*
 * Shows a running process as a modal window and lets other threads reach that window. The
 * installed runner builds a window for the process model, and Run attaches it as the model's
 * display, starts the model and stays in the event loop until Close. The model calls back through
 * Changed, Close and the timer methods, while clicks and timer ticks go the other way. Calls to
 * Changed from another thread become queued refreshes, and pump requests arrive as posted events
 * through a shared target that can outlive the window.
 */
#include "ui/progress_dlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>

#include "ui/progress_bar_widget.h"

namespace pixolt {

// The window a pump thread posts to, as long as it exists. Posting is thread-safe; the lock
// keeps the window from going away between the check and the post.
class CProgressDlgWindow::PumpTarget : public process::PumpTarget {
 public:
  // Held by shared_ptr, so a thread may keep the target after the window is gone; the pointer is
  // then null and requests are dropped.
  explicit PumpTarget(QObject* window) : m_pWindow(window) {}
  // The answer can be outdated as soon as the lock is released, so PostPump checks again under its
  // own lock.
  bool IsAlive() const override {
    std::lock_guard lock(m_mutex);
    return m_pWindow != nullptr;
  }
  void PostPump() override {
    std::lock_guard lock(m_mutex);
    if (m_pWindow) QCoreApplication::postEvent(m_pWindow, new QEvent(QEvent::Type(PumpEventType())));
  }
  void Detach() {
    std::lock_guard lock(m_mutex);
    m_pWindow = nullptr;
  }

 private:
  mutable std::mutex m_mutex;
  QObject* m_pWindow;
};

CProgressDlgWindow::CProgressDlgWindow(process::CModalProgressDlg& dlg, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_dlg(dlg),
      m_pPumpTarget(std::make_shared<PumpTarget>(this)) {
  setObjectName("ProcessDialog");
  setModal(true);
  m_pText = new QLabel(this);
  m_pText->setObjectName("ProcessText");
  m_pText->setWordWrap(true);
  m_pText->setMinimumHeight(fontMetrics().height() * 2);
  // Created without observing: Refresh below updates the bar together with the labels.
  m_pBar = new CProgressBarWidget(dlg.GetProgressBar(), false, this);
  m_pBar->setObjectName("ProcessBar");
  m_pBar->setMinimumWidth(360);
  m_pPercent = new QLabel(this);
  m_pPercent->setObjectName("ProcessPercent");
  m_pPercent->setMinimumWidth(fontMetrics().horizontalAdvance("100%") + 8);
  m_pPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_pAbort = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), tr("Abort"), this);
  m_pAbort->setObjectName("ProcessAbort");
  // Otherwise Enter could press Abort, since a dialog's push buttons are auto-default.
  m_pAbort->setAutoDefault(false);

  auto* barRow = new QHBoxLayout;
  barRow->addWidget(m_pBar, 1);
  barRow->addWidget(m_pPercent);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addStretch(1);
  buttonRow->addWidget(m_pAbort);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pText);
  layout->addLayout(barRow);
  layout->addLayout(buttonRow);

  connect(m_pAbort, &QPushButton::clicked, this, [this] { m_dlg.OnAbort(); });
  Refresh();
}

CProgressDlgWindow::~CProgressDlgWindow() {
  // Runs before the QObject base is torn down, so a concurrent PostPump either finishes its post
  // first or finds null.
  m_pPumpTarget->Detach();
}

int CProgressDlgWindow::PumpEventType() {
  // Registered once, so the posting side and event() compare the same number.
  static const int type = QEvent::registerEventType();
  return type;
}

int CProgressDlgWindow::Run() {
  // Attached before OnInitDialog because that call may already close the window; m_bClosed then
  // keeps exec from being entered.
  m_dlg.Attach(this);
  m_dlg.OnInitDialog();
  // Without a worker the dialog is over before it shows.
  if (!m_bClosed) exec();
  // Stopped before detaching, so no tick calls the model once the run is over.
  for (auto& [id, timer] : m_timers) timer->stop();
  m_dlg.Attach(nullptr);
  return m_nResult;
}

void CProgressDlgWindow::Changed() {
  if (QThread::currentThread() == thread())
    Refresh();
  else
    QMetaObject::invokeMethod(
        this, [this] { Refresh(); }, Qt::QueuedConnection);
}

void CProgressDlgWindow::Refresh() {
  const process::CModalProgressDlg::Texts texts = m_dlg.GetTexts();
  setWindowTitle(QString::fromStdString(texts.caption));
  m_pPercent->setText(QString::fromStdString(texts.percent));
  m_pText->setText(QString::fromStdString(texts.text));
  m_pAbort->setEnabled(texts.abortEnabled);
  m_pBar->Refresh();
}

// The first call decides the result and later ones are ignored. It uses done because reject is
// empty in this class, and Run returns m_nResult instead of the value from exec.
void CProgressDlgWindow::Close(int result) {
  if (m_bClosed) return;
  m_bClosed = true;
  m_nResult = result;
  done(result == process::kDialogOk ? QDialog::Accepted : QDialog::Rejected);
}

void CProgressDlgWindow::StartTimer(int id, int elapseMs) {
  // A reference into the map: an unknown id inserts null, which is then filled. A known id reuses
  // its timer, and start restarts it with the new interval.
  QTimer*& timer = m_timers[id];
  if (!timer) {
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, id] { m_dlg.OnTimer(id); });
  }
  timer->start(elapseMs);
}

void CProgressDlgWindow::StopTimer(int id) {
  if (auto it = m_timers.find(id); it != m_timers.end()) it->second->stop();
}

std::shared_ptr<process::PumpTarget> CProgressDlgWindow::GetPumpTarget() {
  return m_pPumpTarget;
}

bool CProgressDlgWindow::event(QEvent* e) {
  if (e->type() == PumpEventType()) {
    // Handles what is waiting in the interface thread's queue, so other handlers can run nested
    // inside this one.
    QCoreApplication::processEvents();
    return true;
  }
  return QDialog::event(e);
}

void CProgressDlgWindow::closeEvent(QCloseEvent* e) {
  e->ignore();
}

int CQtProgressRunner::RunModal(process::CModalProgressDlg& dlg) {
  // The window lives on the stack, so returning destroys it and detaches its pump target.
  CProgressDlgWindow window(dlg, QApplication::activeWindow());
  return window.Run();
}

namespace ui {
void InstallQtProgressRunner() {
  process::SetProgressRunner(std::make_shared<CQtProgressRunner>());
}
}  // namespace ui

}  // namespace pixolt
