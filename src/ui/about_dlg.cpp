/*
 * Builds the whole box in the constructor: the icon on the left, a column of labels beside it and
 * an OK button below. The widgets are children of the dialog, so Qt deletes them with it and the
 * stored label pointers are good for as long as the dialog lives.
 */
#include "ui/about_dlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace pixolt {

CAboutDlg::CAboutDlg(const std::string& version, const std::string& maker, const std::string& email,
                     const std::string& web, QWidget* parent)
    : QDialog(parent) {
  setObjectName("AboutDlg");
  setWindowTitle(tr("About Pixolt"));
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(QIcon(":/pixolt/icons/pixolt.svg").pixmap(64, 64));
  head->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* name = new QLabel("Pixolt", this);
  QFont big = name->font();
  // The size is relative to the user's font: 10 points become 16.
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  name->setFont(big);
  texts->addWidget(name);
  m_pVersion = new QLabel(VersionText(version), this);
  texts->addWidget(m_pVersion);
  texts->addWidget(new QLabel(QString::fromStdString(maker), this));
  const QString mail = QString::fromStdString(email);
  const QString site = QString::fromStdString(web);
  // One arg() call replaces both places of %1, so the address is the link's target and its visible
  // text.
  m_pMail = new QLabel(QString("<a href=\"mailto:%1\">%1</a>").arg(mail), this);
  m_pWeb = new QLabel(QString("<a href=\"https://%1\">%1</a>").arg(site), this);
  for (QLabel* link : {m_pMail, m_pWeb}) {
    link->setTextFormat(Qt::RichText);
    // Without this a click would just emit linkActivated, which is connected to nothing here.
    link->setOpenExternalLinks(true);
    texts->addWidget(link);
  }
  head->addLayout(texts, 1);
  layout->addLayout(head);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);
}

QString CAboutDlg::VersionText(const std::string& version) {
  return "Ver. " + QString::fromStdString(version).replace(',', '.');
}

}  // namespace pixolt
