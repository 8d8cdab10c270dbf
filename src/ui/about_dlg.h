#pragma once
// The About box: the program, "Ver. %s" with the product version, and links to the maker's
// e-mail and web addresses.

#include <QDialog>
#include <string>

class QLabel;

namespace pixolt {

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  CAboutDlg(const std::string& version, const std::string& maker, const std::string& email,
            const std::string& web, QWidget* parent = nullptr);

  QLabel* GetVersionLabel() const { return m_pVersion; }
  QLabel* GetMailLink() const { return m_pMail; }
  QLabel* GetWebLink() const { return m_pWeb; }

  // "Ver. %s" with the version's commas turned into dots ("1,2,0,5" -> "Ver. 1.2.0.5").
  static QString VersionText(const std::string& version);

 private:
  QLabel* m_pVersion = nullptr;
  QLabel* m_pMail = nullptr;
  QLabel* m_pWeb = nullptr;
};

}  // namespace pixolt
