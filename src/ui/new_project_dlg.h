#pragma once
// The New Project dialog (312): a folder tree for the location, the project name with the
// micro-project box, and the passport list of the archive with Import, Create from OpenCV, Delete
// and Info. OK makes the project folder. The rules live in NewProjectDialogRules; this dialog
// only shows them.

#include <QDialog>
#include <optional>
#include <string>

#include "project/new_project_rules.h"

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace pixolt {

class CNewProjectDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CNewProjectDlg(QWidget* parent = nullptr);

  // Ends as cancelled at once when the folder tree could not show the location.
  int exec() override;

  // After OK: project folder (made), name, passport entry, micro-project flag.
  const project::NewProjectRequest& Result() const { return m_rules.Result(); }
  const project::NewProjectDialogRules& Rules() const { return m_rules; }

  QTreeView* FolderTree() const { return m_pTree; }
  QFileSystemModel* FolderModel() const { return m_pFolders; }
  QLineEdit* NameEdit() const { return m_pName; }
  QCheckBox* MicroProjectBox() const { return m_pMicro; }
  QLineEdit* LocationEdit() const { return m_pLocation; }
  QComboBox* PassportList() const { return m_pPassports; }
  QPushButton* ImportButton() const { return m_pImport; }
  QPushButton* CreateFromOpenCVButton() const { return m_pCreate; }
  QPushButton* DeleteButton() const { return m_pDelete; }
  QPushButton* InfoButton() const { return m_pInfo; }
  QPushButton* OKButton() const { return m_pOK; }

  // Selects a folder in the tree as the user would (the location follows).
  bool SelectFolder(const std::string& path);

 public slots:
  void accept() override;

 private slots:
  void OnFolderChanged();
  void OnNameChanged();
  void OnSelChangePassport(int index);
  void OnImportPassport();
  void OnCreateFromOpenCV();
  void OnDeletePassport();
  void OnPassportInfo();

 private:
  // Shows the rules' list, selection, location and enabled buttons.
  void ShowState();
  std::optional<std::string> ChooseImportFile();

  project::NewProjectDialogRules m_rules;
  bool m_bTreeReady = false;
  QFileSystemModel* m_pFolders = nullptr;
  QTreeView* m_pTree = nullptr;
  QLineEdit* m_pName = nullptr;
  QCheckBox* m_pMicro = nullptr;
  QLineEdit* m_pLocation = nullptr;
  QComboBox* m_pPassports = nullptr;
  QPushButton* m_pImport = nullptr;
  QPushButton* m_pCreate = nullptr;
  QPushButton* m_pDelete = nullptr;
  QPushButton* m_pInfo = nullptr;
  QPushButton* m_pOK = nullptr;
};

namespace ui {
// The New command's dialog: the request of a made project folder, or nothing on Cancel.
std::optional<project::NewProjectRequest> RunNewProjectDialog(QWidget* parent);
}  // namespace ui

}  // namespace pixolt
