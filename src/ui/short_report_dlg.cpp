/*
 * Shows a list of result lines that the caller has put in public fields. Nothing is read from them
 * until the dialog is shown: showEvent calls Fill, which rebuilds the list and decides whether the
 * details button appears. The same dialog can therefore be given new lines and shown again, but
 * changes made while it is open do not appear by themselves.
 */
#include "ui/short_report_dlg.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace pixolt {

CShortReportDlg::CShortReportDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("ShortReportDlg");
  setWindowTitle(tr("Short Report"));
  auto* layout = new QVBoxLayout(this);

  auto* head = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  head->addWidget(icon, 0, Qt::AlignTop);
  m_pList = new QTreeWidget(this);
  m_pList->setObjectName("ShortReportList");
  m_pList->setColumnCount(1);
  m_pList->setHeaderLabels({tr("Operation")});
  m_pList->setRootIsDecorated(false);
  // Otherwise the single column would be stretched to the full width, overriding the nine tenths
  // set below.
  m_pList->header()->setStretchLastSection(false);
  // A record of what happened, not a choice: nothing to select or untick, but drawn in the normal
  // text colour (a disabled list greys every line out).
  m_pList->setSelectionMode(QAbstractItemView::NoSelection);
  m_pList->setFocusPolicy(Qt::NoFocus);
  m_pList->setMinimumSize(420, 180);
  head->addWidget(m_pList, 1);
  layout->addLayout(head);

  auto* buttons = new QHBoxLayout;
  m_pDetails = new QPushButton(tr("View Details"), this);
  m_pDetails->setObjectName("ViewDetails");
  // Hidden until Fill knows whether there is a details path.
  m_pDetails->hide();
  connect(m_pDetails, &QPushButton::clicked, this, &CShortReportDlg::ViewDetails);
  // A second button the layout keeps a place for; it has no action.
  m_pSpare = new QPushButton(this);
  m_pSpare->hide();
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  buttons->addWidget(m_pDetails);
  buttons->addWidget(m_pSpare);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  layout->addLayout(buttons);
}

void CShortReportDlg::showEvent(QShowEvent* event) {
  // Runs before the base handler. A show event can also come when a minimised window is restored,
  // which is harmless because Fill starts from an empty list.
  Fill();
  QDialog::showEvent(event);
}

void CShortReportDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Multiplied before dividing, as 9 / 10 alone is 0 in integers: a viewport of 400 gives a column
  // of 360.
  m_pList->setColumnWidth(0, m_pList->viewport()->width() * 9 / 10);
}

void CShortReportDlg::Fill() {
  m_pList->clear();
  for (const std::string& line : m_arrLines) {
    // The list owns the item, and clear() deletes it. The text is read as UTF-8.
    auto* item = new QTreeWidgetItem(m_pList, {QString::fromStdString(line)});
    item->setCheckState(0, Qt::Checked);
    item->setFlags(Qt::ItemIsEnabled);  // the tick is shown, not offered
  }
  // Repeated here because showing the dialog again at the same size need not bring a resize event.
  m_pList->setColumnWidth(0, m_pList->viewport()->width() * 9 / 10);
  // Works both ways: a reused dialog whose path is now empty hides the button again.
  m_pDetails->setVisible(!m_strDetailsPath.empty());
}

void CShortReportDlg::ViewDetails() {
  if (m_strDetailsPath.empty()) return;
  // Hands the file to the desktop's program for its type; this dialog stays open.
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_strDetailsPath)));
}

}  // namespace pixolt
