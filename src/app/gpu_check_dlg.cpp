/*
 * Shows a notice, runs the given tester once after a short delay and then closes with accept.
 */
#include "app/gpu_check_dlg.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace pixolt {

namespace {
// The tester runs in the GUI thread and blocks it, so the notice needs this time to be drawn.
constexpr int kStartDelayMs = 1100;
}

CGpuCheckDlg::CGpuCheckDlg(std::function<void()> runTester, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_fnRunTester(std::move(runTester)) {
  setObjectName("GpuCheckDlg");
  setWindowTitle(tr("GPU Test"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Please wait while your GPU performances are checked..."), this));
}

void CGpuCheckDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A dialog can be shown again; the flag keeps a second timer from starting.
  if (m_bStarted) return;
  m_bStarted = true;
  QTimer::singleShot(kStartDelayMs, this, [this] { RunTester(); });
}

void CGpuCheckDlg::RunTester() {
  if (m_fnRunTester) m_fnRunTester();
  QDialog::accept();
}

void CGpuCheckDlg::reject() {}

}  // namespace pixolt
