/*
 * Shows the values of a camera passport as a two-column table, fixed labels on the left and
 * editable values on the right, and hands them to a rules object to be checked and stored. The
 * constructor fills the table from the rules; after that edits live only in the table until
 * OnSelect copies them back. The rules' answer then decides whether the dialog is accepted,
 * rejected or left open. Column widths follow the table's width on each show and resize.
 */
#include "ui/opencv_passport_dlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace pixolt {

namespace {

constexpr int kColumns = 2;

}  // namespace

COpenCVPassportDlg::COpenCVPassportDlg(const std::string& archiveFolder, QWidget* parent)
    : QDialog(parent), m_rules(archiveFolder) {
  setObjectName("OpenCVPassportDlg");
  setWindowTitle(tr("Select your Passport"));

  m_pTable = new QTableWidget(passport::OpenCVPassportRules::kRowCount, kColumns, this);
  m_pTable->setObjectName("PassportValues");
  m_pTable->setHorizontalHeaderLabels({tr("Camera parameters"), tr("values (double click to edit)")});
  m_pTable->verticalHeader()->hide();
  m_pTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pTable->setSelectionMode(QAbstractItemView::SingleSelection);
  m_pTable->setShowGrid(true);
  m_pTable->setEditTriggers(QAbstractItemView::DoubleClicked);
  m_pTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Row shades from the visual style, so that text keeps its contrast in dark and light looks.
  m_pTable->setAlternatingRowColors(true);
  for (int row = 0; row < passport::OpenCVPassportRules::kRowCount; ++row) {
    auto* label = new QTableWidgetItem(QString::fromUtf8(passport::OpenCVPassportRules::kRowLabels[row]));
    label->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // only the value column is edited
    auto* value = new QTableWidgetItem(QString::fromStdString(m_rules.GetValue(row)));
    m_pTable->setItem(row, 0, label);
    m_pTable->setItem(row, 1, value);
  }
  // One line per row: labels are not wrapped when the columns are narrow.
  m_pTable->setWordWrap(false);
  m_pTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  // Rows plus header, measured once wrapping is off and the heights are fixed. With 15 rows of 30
  // pixels, a 25 pixel header and a 1 pixel frame the minimum height is 450 + 25 + 2 = 477, enough
  // to show every row without scrolling.
  const int rowsHeight =
      m_pTable->verticalHeader()->length() + m_pTable->horizontalHeader()->sizeHint().height();
  m_pTable->setMinimumSize(560, rowsHeight + 2 * m_pTable->frameWidth());

  auto* group = new QGroupBox(tr("Edit values"), this);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(m_pTable);

  auto* note = new QLabel(
      tr("(*) If unknown you can get Pixel Size dividing the sensor width (mm) by raster width"), this);
  note->setWordWrap(true);
  m_pLink = new QLabel(this);
  m_pLink->setObjectName("SensorFormatsLink");
  m_pLink->setText(QString("<a href=\"%1\">%2</a>").arg(kSensorFormatsUrl, tr("Image sensor formats")));
  m_pLink->setOpenExternalLinks(true);
  m_pLink->setTextInteractionFlags(Qt::TextBrowserInteraction);

  m_pSelect = new QPushButton(tr("Select"), this);
  // Makes Enter press Select when no other button has the focus.
  m_pSelect->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  // Select goes to OnSelect, not to accept(), because the values may be refused.
  connect(m_pSelect, &QPushButton::clicked, this, &COpenCVPassportDlg::OnSelect);
  connect(cancel, &QPushButton::clicked, this, &COpenCVPassportDlg::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_pSelect);
  buttons->addWidget(cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(note);
  layout->addWidget(m_pLink);
  layout->addLayout(buttons);
}

// The shares add up to 99 percent, so the columns fit although the horizontal scroll bar is off. A
// viewport of 558 pixels gives 279 and 273, leaving 6 free.
void COpenCVPassportDlg::SetColumnWidths() {
  const int width = m_pTable->viewport()->width();
  m_pTable->setColumnWidth(0, width / 2);
  m_pTable->setColumnWidth(1, static_cast<int>(width * 0.49));
}

void COpenCVPassportDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  SetColumnWidths();
}

void COpenCVPassportDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Set here as well, since a show need not be followed by a resize.
  SetColumnWidths();
}

void COpenCVPassportDlg::OnSelect() {
  // A cell still being edited counts with what it shows.
  if (QWidget* editor = m_pTable->indexWidget(m_pTable->currentIndex()))
    QMetaObject::invokeMethod(m_pTable, "commitData", Q_ARG(QWidget*, editor));
  // All rows are copied before the rules judge them. The constructor put an item in each value
  // cell, so item(row, 1) is not null.
  for (int row = 0; row < passport::OpenCVPassportRules::kRowCount; ++row)
    m_rules.SetValue(row, m_pTable->item(row, 1)->text().toStdString());
  switch (m_rules.OnSelect()) {
    case passport::OpenCVPassportRules::SelectResult::Stored:
      // Ends with Accepted, upon which the New Project dialog asks for the passport name.
      accept();
      break;
    case passport::OpenCVPassportRules::SelectResult::NotStored:
      // Ends like Cancel, so the caller gets no name.
      reject();
      break;
    case passport::OpenCVPassportRules::SelectResult::StayOpen:
      // The table keeps what was typed, so the user can correct a value and press Select again.
      break;
  }
}

}  // namespace pixolt
