/*
 * Fills two labels from the report lines and a check box from the profile, then carries the box's
 * state to the profile on a toggle and to the application's flag in accept(). The status is held
 * by reference, so it must outlive the dialog.
 */
#include "ui/gpu_status_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "support/profile_keys.h"
#include "support/text_number.h"

namespace pixolt {

CGpuStatusDlg::CGpuStatusDlg(project::GpuStatus& status, const project::GpuFacts& facts, QWidget* parent)
    : QDialog(parent), m_status(status) {
  setObjectName("GpuStatusDlg");
  setWindowTitle(tr("GPU Status"));
  // Two lines are taken by index below, so the report must have at least two.
  const std::vector<std::string> lines = project::GpuStatusLines(facts);
  auto* layout = new QVBoxLayout(this);
  m_pAdapter = new QLabel(QString::fromStdString(lines[0]), this);
  m_pStatus = new QLabel(QString::fromStdString(lines[1]), this);
  layout->addWidget(m_pAdapter);
  layout->addWidget(m_pStatus);

  m_pEnable = new QCheckBox(tr("Use the GPU for feature detection and matching"), this);
  m_pEnable->setObjectName("GpuEnabled");
  m_pEnable->setEnabled(status.m_bGpuSupported != 0);
  // Set before the signal is connected, so opening the dialog writes nothing. A missing or
  // unreadable value counts as off.
  m_pEnable->setChecked(
      support::StringToInt(support::GetProfileValue(support::keys::kGpuEnabled)).value_or(0) != 0);
  connect(m_pEnable, &QCheckBox::toggled,
          [](bool on) { support::WriteProfileValue(support::keys::kGpuEnabled, on ? "1" : "0"); });
  layout->addWidget(m_pEnable);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CGpuStatusDlg::accept);
  layout->addWidget(buttons);
}

void CGpuStatusDlg::accept() {
  // A disabled box leaves the flag alone, whatever the profile made it show.
  if (m_pEnable->isEnabled()) m_status.m_bGpuEnabled = m_pEnable->isChecked() ? 1 : 0;
  QDialog::accept();
}

}  // namespace pixolt
