#include "ui/gpu_status_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "outside/tools/profile_keys.h"
#include "outside/tools/text_number.h"

CGpuStatusDlg::CGpuStatusDlg(app::GpuStatus& status, const app::GpuFacts& facts, QWidget* parent)
    : QDialog(parent), m_status(status) {
  setObjectName("GpuStatusDlg");
  setWindowTitle(tr("GPU Status"));
  const std::vector<std::string> lines = app::GpuStatusLines(facts);
  auto* layout = new QVBoxLayout(this);
  m_pAdapter = new QLabel(QString::fromStdString(lines[0]), this);
  m_pStatus = new QLabel(QString::fromStdString(lines[1]), this);
  layout->addWidget(m_pAdapter);
  layout->addWidget(m_pStatus);

  m_pEnable = new QCheckBox(tr("Use the GPU for feature detection and matching"), this);
  m_pEnable->setObjectName("GpuEnabled");
  m_pEnable->setEnabled(status.m_bGpuSupported != 0);
  m_pEnable->setChecked(tools::StringToInt(tools::GetProfileValue(tools::keys::kGpuEnabled)).value_or(0) !=
                        0);
  connect(m_pEnable, &QCheckBox::toggled,
          [](bool on) { tools::WriteProfileValue(tools::keys::kGpuEnabled, on ? "1" : "0"); });
  layout->addWidget(m_pEnable);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &CGpuStatusDlg::accept);
  layout->addWidget(buttons);
}

void CGpuStatusDlg::accept() {
  if (m_pEnable->isEnabled()) m_status.m_bGpuEnabled = m_pEnable->isChecked() ? 1 : 0;
  QDialog::accept();
}
