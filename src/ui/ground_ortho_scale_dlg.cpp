/*
 * Runs a modal dialog that can be closed and reopened in the middle of one task. Run() lends it
 * the document, refills the controls from the public members and returns the result of exec(). The
 * pick button stores the typed height and leaves with its own code, and the ground point and its
 * flag are expected in the members before the next run. OK reads the fields back, scales the block
 * and closes only on success, so after a message the input can be corrected.
 */
#include "ui/ground_ortho_scale_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/maker_info.h"
#include "georef/pole_scale.h"
#include "platform/prompt.h"
#include "support/text_number.h"

namespace pixolt {

namespace {
QString TwoDecimals(double value) {
  return QString::asprintf("%.2f", value);
}
}  // namespace

CGroundOrthoScaleDlg::CGroundOrthoScaleDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString("Orthogonal Scale - %1").arg(app::kMakerWeb));
  auto* layout = new QVBoxLayout(this);

  auto* pickGroup = new QGroupBox("Pick Ground", this);
  auto* pickRow = new QHBoxLayout(pickGroup);
  m_pPick = new QToolButton(pickGroup);
  m_pPick->setObjectName("pickGround");
  m_pPick->setIcon(QIcon(":/pixolt/icons/scale-pole.svg"));
  m_pPick->setIconSize(QSize(32, 32));
  m_pPick->setToolTip("Pick the ground point under the pole in the 3D view (shift + click)");
  m_pEstimate = new QLineEdit(pickGroup);
  m_pEstimate->setObjectName("estimate");
  m_pEstimate->setReadOnly(true);
  pickRow->addWidget(m_pPick);
  pickRow->addWidget(new QLabel("Height on model", pickGroup));
  pickRow->addWidget(m_pEstimate);
  layout->addWidget(pickGroup);

  auto* poleGroup = new QGroupBox("Pole Height", this);
  auto* poleRow = new QHBoxLayout(poleGroup);
  auto* picture = new QLabel(poleGroup);
  picture->setPixmap(QIcon(":/pixolt/icons/scale-pole.svg").pixmap(48, 48));
  m_pPole = new QLineEdit(poleGroup);
  m_pPole->setObjectName("poleHeight");
  poleRow->addWidget(picture);
  poleRow->addWidget(m_pPole);
  poleRow->addWidget(new QLabel("m", poleGroup));
  layout->addWidget(poleGroup);

  auto* buttons = new QHBoxLayout;
  m_pOk = new QPushButton("OK", this);
  m_pOk->setDefault(true);
  m_pCancel = new QPushButton("Cancel", this);
  buttons->addStretch();
  buttons->addWidget(m_pOk);
  buttons->addWidget(m_pCancel);
  layout->addLayout(buttons);

  connect(m_pPick, &QToolButton::clicked, this, [this] { OnPick(); });
  connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CGroundOrthoScaleDlg::Run(CPixoltDoc& doc) {
  m_pDoc = &doc;
  OnInitDialog();
  const int result = exec();
  // The document is borrowed for the time of exec(); clearing the pointer keeps later calls from
  // reaching one that may be gone.
  m_pDoc = nullptr;
  return result;
}

void CGroundOrthoScaleDlg::OnInitDialog() {
  // The object is reused, and a successful scaling closes it with the buttons still disabled, so
  // each run has to enable them again.
  for (QPushButton* b : {m_pOk, m_pCancel}) b->setEnabled(true);
  m_pPick->setEnabled(true);
  m_pPole->setText(TwoDecimals(m_dPoleHeight));
  m_pEstimate->clear();
  // After a pick the button shows that a point is taken.
  m_pPick->setDown(false);
  m_pPick->setCheckable(true);
  m_pPick->setChecked(m_bGroundPicked != 0);
  if (!m_bGroundPicked || !m_pDoc) return;
  // Without a plane (fewer than three centres, or all on one line) the estimate stays empty and
  // OK refuses.
  if (const auto estimate = georef::EstimatePoleHeight(*m_pDoc, m_ptGround))
    m_pEstimate->setText(TwoDecimals(*estimate));
}

void CGroundOrthoScaleDlg::OnPick() {
  // Keeps the typed height for the next run; unreadable text counts as 0 and comes back as "0.00".
  m_dPoleHeight = support::StringToDouble(m_pPole->text().toStdString()).value_or(0.0);
  done(kPickGround);
}

void CGroundOrthoScaleDlg::OnOK() {
  // The estimate is read from the field's rounded text: 0.004 was shown as "0.00" and is refused
  // like an empty field.
  const double estimate = support::StringToDouble(m_pEstimate->text().toStdString()).value_or(0.0);
  const double pole = support::StringToDouble(m_pPole->text().toStdString()).value_or(0.0);
  // Written as a negation so that a NaN, for which every comparison is false, is refused too.
  if (!(estimate > 0.0) || !m_pDoc) {
    platform::GetPrompt().Message(georef::PoleScaleStatusMessage(georef::PoleScaleStatus::InvalidEstimate),
                                  platform::Icon::Information);
    return;
  }
  // Empty or unreadable text ends here as well, since it was turned into 0 above. Other values are
  // left to ScaleByPole, whose status decides.
  if (pole == 0.0) {
    platform::GetPrompt().Message(georef::PoleScaleStatusMessage(georef::PoleScaleStatus::NoPoleHeight),
                                  platform::Icon::Information);
    return;
  }
  m_dPoleHeight = pole;
  // No second pick, OK or Cancel can come in while the block is being scaled. Only the failure
  // path below enables them again.
  for (QWidget* w : std::initializer_list<QWidget*>{m_pPick, m_pOk, m_pCancel}) w->setEnabled(false);
  const georef::PoleScaleStatus status = georef::ScaleByPole(*m_pDoc, {m_ptGround, pole});
  if (status != georef::PoleScaleStatus::Scaled) {
    platform::GetPrompt().Message(georef::PoleScaleStatusMessage(status), platform::Icon::Warning);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pPick, m_pOk, m_pCancel}) w->setEnabled(true);
    return;
  }
  accept();
}

}  // namespace pixolt
