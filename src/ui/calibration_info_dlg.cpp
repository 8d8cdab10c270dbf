/*
 * Shows an HTML page above a question and turns the answer into the dialog's result: Yes ends
 * exec() with Accepted, No with Rejected, the same as Escape.
 */
#include "ui/calibration_info_dlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace pixolt {

CCalibrationInfoDlg::CCalibrationInfoDlg(const QString& html, const QUrl& baseUrl, QWidget* parent)
    : QDialog(parent) {
  setObjectName("CalibrationInfoDlg");
  setWindowTitle(tr("Passport Extraction"));
  auto* layout = new QVBoxLayout(this);
  m_pBrowser = new QTextBrowser(this);
  m_pBrowser->setObjectName("CalibrationPage");
  m_pBrowser->setOpenExternalLinks(true);
  // Relative links and images are resolved against this address, so it is set before the page's
  // text is loaded.
  m_pBrowser->document()->setBaseUrl(baseUrl);
  m_pBrowser->setHtml(html);
  m_pBrowser->setMinimumSize(640, 460);
  layout->addWidget(m_pBrowser, 1);
  auto* question = new QLabel(tr("Have you got a right dataset?"), this);
  question->setObjectName("CalibrationQuestion");
  layout->addWidget(question);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Yes | QDialogButtonBox::No, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Return answers Yes unless another button has the focus.
  buttons->button(QDialogButtonBox::Yes)->setDefault(true);
  layout->addWidget(buttons);
}

}  // namespace pixolt
