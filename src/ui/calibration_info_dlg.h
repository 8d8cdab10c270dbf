#pragma once
// The calibration information dialog (553): a page on what makes a good calibration dataset,
// and the question "Have you got a right dataset?" with Yes and No.

#include <QDialog>
#include <QString>

class QTextBrowser;

namespace pixolt {

class CCalibrationInfoDlg : public QDialog {
  Q_OBJECT
 public:
  // `html` is the page's text; `baseUrl` where its links and images are looked up.
  CCalibrationInfoDlg(const QString& html, const QUrl& baseUrl, QWidget* parent = nullptr);

  QTextBrowser* GetBrowser() const { return m_pBrowser; }

  static constexpr int kDialogId = 553;

 private:
  QTextBrowser* m_pBrowser = nullptr;
};

}  // namespace pixolt
