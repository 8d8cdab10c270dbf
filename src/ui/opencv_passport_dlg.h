#pragma once
// The passport editor (130): a two-column table of camera values typed from an OpenCV
// calibration, edited in place by double click. "Select" stores the passport in the archive under
// the editor's name and closes with OK; the rules live in OpenCVPassportRules.

#include <QDialog>
#include <string>

#include "passport/passport_editor_rules.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace pixolt {

class COpenCVPassportDlg : public QDialog {
  Q_OBJECT
 public:
  COpenCVPassportDlg(const std::string& archiveFolder, QWidget* parent = nullptr);

  // The name (no extension) under which the passport was stored.
  std::string GetPassportName() const { return m_rules.GetPassportName(); }

  QTableWidget* Table() const { return m_pTable; }
  QPushButton* SelectButton() const { return m_pSelect; }

  // A public page that explains image sensor formats (behind the hyperlink).
  static constexpr const char* kSensorFormatsUrl = "https://en.wikipedia.org/wiki/Image_sensor_format";

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void OnSelect();

 private:
  void SetColumnWidths();

  passport::OpenCVPassportRules m_rules;
  QTableWidget* m_pTable = nullptr;
  QLabel* m_pLink = nullptr;
  QPushButton* m_pSelect = nullptr;
};

}  // namespace pixolt
