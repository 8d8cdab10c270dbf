#pragma once
// The GPU status box (393): the first display adapter, whether the GPU was tested and is
// supported, and the check box (1205) that lets feature detection and matching use the GPU.
// The box is enabled only for a supported GPU; toggling it writes "GPU"/"Enabled" at once, and
// OK hands it to the application's flag.

#include <QDialog>

#include "project/app_rules.h"
#include "project/gpu_report.h"

class QCheckBox;
class QLabel;

namespace pixolt {

class CGpuStatusDlg : public QDialog {
  Q_OBJECT
 public:
  CGpuStatusDlg(project::GpuStatus& status, const project::GpuFacts& facts, QWidget* parent = nullptr);

  QLabel* GetAdapterLabel() const { return m_pAdapter; }
  QLabel* GetStatusLabel() const { return m_pStatus; }
  QCheckBox* GetEnableBox() const { return m_pEnable; }

  static constexpr int kEnableBoxId = 1205;

 public slots:
  void accept() override;

 private:
  project::GpuStatus& m_status;
  QLabel* m_pAdapter = nullptr;
  QLabel* m_pStatus = nullptr;
  QCheckBox* m_pEnable = nullptr;
};

}  // namespace pixolt
