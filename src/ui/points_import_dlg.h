#pragma once
// "Import GCP": ground control points from a delimited text file. The file's data lines are
// split into fields ("Parsed Data"); clicking a column header gives the column a role (ID, X,
// Y, Z); the resulting points ("Imported Points") can be edited through their headers (progressive
// IDs, sign changes), saved to a new file, and the selected ones imported. The first import into
// a project fixes its origin at the smallest X and Y imported and saves the project.

#include <QDialog>
#include <string>
#include <vector>

#include "georef/point_file_import.h"

class QLineEdit;
class QTableWidget;

namespace pixolt {

class CPixoltDoc;

class CABAPointsImportDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CABAPointsImportDlg(CPixoltDoc* doc, QWidget* parent = nullptr);
  ~CABAPointsImportDlg() override;

  // The file shown and parsed (Browse does this after its file dialog).
  void SetFile(const std::string& path);
  // Role 0..3 (ID, X, Y, Z) to the parsed column, as the header menu does.
  void AssignRole(int role, int column);
  // The header menus of the imported list: "Assign progressive ID" (column 0) or "Change sign
  // to column" (1..3).
  void EditImportedColumn(int column);
  void ResetRoles();
  void CleanRoles();
  void SelectAll();
  void UnselectAll();
  // Save As to a path (the file dialog gives it in the program); false when nothing was written.
  bool SaveSelectedAs(const std::string& path);
  // Import: true when the dialog closed with OK.
  bool Import();

  const std::vector<georef::SFIO_ControlPoint>& GetImported() const { return m_arrOutput; }
  QTableWidget* GetParsedList() const { return m_pParsed; }
  QTableWidget* GetImportedList() const { return m_pImported; }
  QLineEdit* GetCommentsEdit() const { return m_pComments; }
  QLineEdit* GetSeparatorsEdit() const { return m_pSeparators; }
  QLineEdit* GetSaveSeparatorEdit() const { return m_pSaveSeparator; }

 private:
  void OnBrowse();
  void OnSaveAs();
  void OnParsedHeader(int column);
  void OnImportedHeader(int column);
  void Parse();
  void RebuildImported();
  std::vector<int> SelectedRows() const;

  CPixoltDoc* m_pDoc = nullptr;
  std::string m_strPath;
  std::vector<std::vector<std::string>> m_arrParsed;
  std::vector<georef::ImportedRow> m_arrRows;
  georef::ColumnRoles m_roles;
  int m_nCounter = 0;
  std::vector<georef::SFIO_ControlPoint> m_arrOutput;
  QLineEdit* m_pPath = nullptr;
  QLineEdit* m_pComments = nullptr;
  QLineEdit* m_pSeparators = nullptr;
  QLineEdit* m_pSaveSeparator = nullptr;
  QTableWidget* m_pParsed = nullptr;
  QTableWidget* m_pImported = nullptr;
};

}  // namespace pixolt
