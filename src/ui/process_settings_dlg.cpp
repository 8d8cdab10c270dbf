/*
 * Puts the reconstruction step and accuracy level on sliders, and tabulates theoretical ground
 * sample distances for a chosen step. The settings dialog reads its start values from a
 * ProcessSettings object built on the document, and slider signals keep the read-only texts in
 * line. Nothing goes back until OK, when accept hands over the step alone. Without a distance
 * preview the dialog offers a button instead, which opens the table dialog with the current step;
 * moving the slider there refills the table but leaves the settings slider as it was.
 */
#include "ui/process_settings_dlg.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/maker_info.h"
#include "passport/camera_passport.h"
#include "project/pixolt_doc.h"
#include "reconstruction/process_settings.h"

namespace pixolt {

namespace {
// The range is set before the position because setValue clamps to the range in force. A new slider
// runs from 0 to 99, so a position of 150 set first would be cut to 99. A position outside
// low..high ends on the nearer bound.
QSlider* MakeSlider(int low, int high, int pos, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(low, high);
  slider->setValue(pos);
  return slider;
}
}  // namespace

CProcessSettingsDlg::CProcessSettingsDlg(CPixoltDoc& doc, QWidget* parent)
    : QDialog(parent), m_doc(doc), m_settings(std::make_unique<reconstruction::ProcessSettings>(doc)) {
  setWindowTitle(QString("Process settings - ") + app::kMakerName + " - " + app::kMakerWeb);
  setObjectName("ProcessSettingsDlg");
  auto* layout = new QVBoxLayout(this);

  auto* stepBox = new QGroupBox("Reconstruction Step", this);
  auto* stepLayout = new QHBoxLayout(stepBox);
  m_pStep = MakeSlider(reconstruction::kMinStep, reconstruction::kMaxStep, m_settings->GetStep(), stepBox);
  m_pStepEdit = new QLineEdit(QString::fromStdString(m_settings->GetStepText()), stepBox);
  m_pStepEdit->setReadOnly(true);
  m_pStepEdit->setMaximumWidth(60);
  stepLayout->addWidget(m_pStep);
  stepLayout->addWidget(m_pStepEdit);
  layout->addWidget(stepBox);

  auto* levelBox = new QGroupBox("Accuracy Level", this);
  auto* levelLayout = new QHBoxLayout(levelBox);
  m_pLevel = MakeSlider(1, m_settings->GetMaxLevel(), m_settings->GetLevel(), levelBox);
  m_pLevelEdit = new QLineEdit(QString::fromStdString(m_settings->GetLevelText()), levelBox);
  m_pLevelEdit->setReadOnly(true);
  m_pLevelEdit->setMaximumWidth(60);
  levelLayout->addWidget(m_pLevel);
  levelLayout->addWidget(m_pLevelEdit);
  layout->addWidget(levelBox);

  auto* gsdRow = new QHBoxLayout;
  m_pGsdEdit = new QLineEdit(this);
  m_pGsdEdit->setReadOnly(true);
  m_pGsdInfo = new QPushButton("GSD Info", this);
  gsdRow->addWidget(m_pGsdEdit);
  gsdRow->addWidget(m_pGsdInfo);
  layout->addLayout(gsdRow);
  // Preview and button exclude each other, and the choice is made once, while the dialog is built.
  // The hidden widget still exists, so later code can write the distance text without asking which
  // case holds.
  if (m_settings->HasGsdPreview()) {
    m_pGsdInfo->hide();
    m_pGsdEdit->setText(QString::fromStdString(m_settings->GsdText(m_settings->GetStep())));
  } else {
    m_pGsdEdit->hide();
  }

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // The reset role emits neither accepted nor rejected, so this button needs its own connection
  // and leaves the dialog open.
  auto* restore = buttons->addButton("Restore Default", QDialogButtonBox::ResetRole);
  layout->addWidget(buttons);

  // Connected after the sliders have their start values, so building the dialog triggers no
  // handler; that is why the first texts are written by hand above.
  connect(m_pStep, &QSlider::valueChanged, this, [this](int v) {
    m_pStepEdit->setText(QString::number(v));
    m_pGsdEdit->setText(QString::fromStdString(m_settings->GsdText(v)));
  });
  connect(m_pLevel, &QSlider::valueChanged, this,
          [this](int v) { m_pLevelEdit->setText(QString::number(v)); });
  connect(m_pGsdInfo, &QPushButton::clicked, this, &CProcessSettingsDlg::OnGsdInfo);
  connect(restore, &QPushButton::clicked, this, &CProcessSettingsDlg::OnRestoreDefault);
  connect(buttons, &QDialogButtonBox::accepted, this, &CProcessSettingsDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CProcessSettingsDlg::reject);
}

// Defined here because the header only forward-declares ProcessSettings, and unique_ptr needs the
// complete type to delete it.
CProcessSettingsDlg::~CProcessSettingsDlg() = default;

void CProcessSettingsDlg::OnRestoreDefault() {
  m_pStep->setValue(reconstruction::kDefaultStep);
  // Written explicitly because setValue emits valueChanged only when the value really changes.
  m_pStepEdit->setText(QString::number(reconstruction::kDefaultStep));
  m_pLevel->setValue(std::min(reconstruction::kDefaultLevel, m_pLevel->maximum()));
  m_pLevelEdit->setText(QString::number(reconstruction::kDefaultLevel));
  m_pGsdEdit->setText(QString::fromStdString(m_settings->GsdText(reconstruction::kDefaultStep)));
}

// The step is only a starting point for the table, and its result is not read back. Without a
// passport there is no focal length or pixel size to compute with, so the click does nothing.
void CProcessSettingsDlg::OnGsdInfo() {
  if (!m_doc.m_pPassport) return;
  CGSDExtimationDlg dlg(*m_doc.m_pPassport, m_pStep->value(), this);
  dlg.exec();
}

void CProcessSettingsDlg::accept() {
  // The level used by the run is the one read when the dialog opened.
  m_settings->Accept(m_pStep->value());
  // Closes last, so a caller returning from exec finds the step already handed over. Cancel goes
  // through reject and skips this method.
  QDialog::accept();
}

// Focal length and pixel size are copied, so the passport is not needed after construction.
CGSDExtimationDlg::CGSDExtimationDlg(const CCameraPassport& passport, int step, QWidget* parent)
    : QDialog(parent), m_dFocal(passport.m_dFocal), m_dPixelSize(passport.m_dPixelSize) {
  setWindowTitle("GSD Extimation");
  setObjectName("GSDExtimationDlg");
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  m_pStep = MakeSlider(reconstruction::kMinStep, reconstruction::kMaxStep, step, this);
  m_pStepLabel = new QLabel(this);
  row->addWidget(m_pStep);
  row->addWidget(m_pStepLabel);
  layout->addLayout(row);
  m_pList = new QTreeWidget(this);
  m_pList->setRootIsDecorated(false);
  m_pList->setHeaderLabels({"Distance (m)", "GSD (mm)"});
  layout->addWidget(m_pList);
  auto* note = new QGroupBox("Note", this);
  auto* noteLayout = new QVBoxLayout(note);
  noteLayout->addWidget(
      new QLabel("Those values are THEORETICAL. Real values depend strongly on job conditions.", note));
  layout->addWidget(note);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_pStep, &QSlider::valueChanged, this, [this](int v) { Fill(v); });
  // The slider got its position before the signal was connected, so the first filling has to be
  // asked for. Label and list must exist by now.
  Fill(step);
}

// Rebuilds the whole table for a step; clear deletes the old items and the tree owns the new ones.
void CGSDExtimationDlg::Fill(int step) {
  m_pStepLabel->setText(QString("%1 pix").arg(step));
  m_pList->clear();
  for (const auto& [distance, gsd] : reconstruction::GsdEstimationRows(m_dFocal, m_dPixelSize, step))
    m_pList->addTopLevelItem(
        new QTreeWidgetItem({QString::fromStdString(distance), QString::fromStdString(gsd)}));
}

}  // namespace pixolt
