#pragma once
// The short report (506, "Short Report"): result lines after a stage or the GPU test, each a
// ticked entry of a read-only list with the one column "Operation", and "View Details" when
// there is a details file to open.

#include <QDialog>
#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace pixolt {

class CShortReportDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CShortReportDlg(QWidget* parent = nullptr);

  // Filled by the caller before the dialog opens.
  std::vector<std::string> m_arrLines;
  std::string m_strDetailsPath;  // may be empty: no "View Details"

  QTreeWidget* GetList() const { return m_pList; }
  QPushButton* GetDetailsButton() const { return m_pDetails; }

  static constexpr int kListId = 1332;
  static constexpr int kDetailsButtonId = 1176;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Fill();
  void ViewDetails();

  QTreeWidget* m_pList = nullptr;
  QPushButton* m_pDetails = nullptr;
  QPushButton* m_pSpare = nullptr;
};

}  // namespace pixolt
