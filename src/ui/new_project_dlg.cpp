/*
 * Builds the window in which a new project gets its folder, name and camera passport, and keeps
 * its widgets in step with a rules object that holds the real state. A user action goes to m_rules
 * first, and nearly every handler then calls ShowState, which copies list, selection, location and
 * button states back to the widgets. File picker and passport editor are handed to the rules as
 * callbacks, so the rules decide whether and when they open. OK closes the window only when the
 * rules agree, and RunNewProjectDialog then returns their result.
 */
#include "ui/new_project_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/opencv_passport_dlg.h"

namespace pixolt {

CNewProjectDlg::CNewProjectDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("NewProjectDlg");
  setWindowTitle(tr("New Project"));

  m_pFolders = new QFileSystemModel(this);
  m_pFolders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  m_pFolders->setRootPath(QDir::rootPath());
  m_pTree = new QTreeView(this);
  m_pTree->setObjectName("FolderTree");
  m_pTree->setModel(m_pFolders);
  // Column 0 holds the folder names; the model's other columns are hidden.
  for (int column = 1; column < m_pFolders->columnCount(); ++column) m_pTree->hideColumn(column);
  m_pTree->header()->hide();
  m_pTree->setMinimumSize(420, 260);

  m_pName = new QLineEdit(this);
  m_pName->setObjectName("ProjectName");
  m_pMicro = new QCheckBox(tr("Quillo Micro Project"), this);
  m_pLocation = new QLineEdit(this);
  m_pLocation->setObjectName("ProjectLocation");
  m_pLocation->setReadOnly(true);
  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(tr("Project Name:"), this), 0, 0);
  fields->addWidget(m_pName, 0, 1);
  fields->addWidget(m_pMicro, 0, 2);
  fields->addWidget(new QLabel(tr("Project Location:"), this), 1, 0);
  fields->addWidget(m_pLocation, 1, 1, 1, 2);

  auto* group = new QGroupBox(tr("Camera Passport"), this);
  m_pPassports = new QComboBox(group);
  m_pPassports->setObjectName("PassportList");
  // Sizes the box by a minimum length instead of its entries, so a long passport name does not
  // widen the dialog.
  m_pPassports->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_pImport = new QPushButton(tr("Import"), group);
  m_pCreate = new QPushButton(tr("Create from OpenCV"), group);
  m_pDelete = new QPushButton(tr("Delete"), group);
  m_pInfo = new QPushButton(tr("Info"), group);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(m_pPassports);
  auto* passportButtons = new QHBoxLayout;
  for (QPushButton* button : {m_pImport, m_pCreate, m_pDelete, m_pInfo}) {
    // Push buttons in a QDialog are auto-default, so without this Enter could press one of these
    // four instead of OK.
    button->setAutoDefault(false);
    passportButtons->addWidget(button);
  }
  groupLayout->addLayout(passportButtons);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_pOK = buttons->button(QDialogButtonBox::Ok);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pTree, 1);
  layout->addLayout(fields);
  layout->addWidget(group);
  layout->addWidget(buttons);

  // The location the rules start from is shown selected in the tree.
  const QModelIndex start = m_pFolders->index(QString::fromStdString(m_rules.Location()));
  // Remembered for exec(), which refuses to run when the start folder has no index in the model.
  m_bTreeReady = start.isValid();
  if (m_bTreeReady) {
    m_pTree->setCurrentIndex(start);
    m_pTree->expand(start);
    m_pTree->scrollTo(start, QAbstractItemView::PositionAtCenter);
  }

  // Connected after the start folder was selected, so that selection is not sent back to the rules
  // it came from. It must also follow setModel, which gives the tree a new selection model.
  connect(m_pTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &CNewProjectDlg::OnFolderChanged);
  connect(m_pName, &QLineEdit::textChanged, this, &CNewProjectDlg::OnNameChanged);
  // The flag changes nothing that ShowState displays, so no refresh follows.
  connect(m_pMicro, &QCheckBox::toggled, this, [this](bool on) { m_rules.SetMicroProject(on); });
  connect(m_pPassports, qOverload<int>(&QComboBox::currentIndexChanged), this,
          &CNewProjectDlg::OnSelChangePassport);
  connect(m_pImport, &QPushButton::clicked, this, &CNewProjectDlg::OnImportPassport);
  connect(m_pCreate, &QPushButton::clicked, this, &CNewProjectDlg::OnCreateFromOpenCV);
  connect(m_pDelete, &QPushButton::clicked, this, &CNewProjectDlg::OnDeletePassport);
  connect(m_pInfo, &QPushButton::clicked, this, &CNewProjectDlg::OnPassportInfo);
  // Leads to the overridden accept(), where the rules can still refuse.
  connect(buttons, &QDialogButtonBox::accepted, this, &CNewProjectDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CNewProjectDlg::reject);

  // Fills the passport list and sets the buttons for the first time; until here the widgets know
  // nothing of the rules' state.
  ShowState();
}

int CNewProjectDlg::exec() {
  if (!m_bTreeReady) return QDialog::Rejected;
  return QDialog::exec();
}

// Works through the tree's currentChanged signal: OnFolderChanged passes the path to the rules and
// refreshes the location. An unknown path returns false and leaves the selection as it was.
bool CNewProjectDlg::SelectFolder(const std::string& path) {
  const QModelIndex index = m_pFolders->index(QString::fromStdString(path));
  if (!index.isValid()) return false;
  m_pTree->setCurrentIndex(index);
  m_pTree->scrollTo(index);
  return true;
}

void CNewProjectDlg::ShowState() {
  // Clearing, filling and selecting would each emit currentIndexChanged and re-enter
  // OnSelChangePassport, which calls this method again.
  const QSignalBlocker block(m_pPassports);
  const std::vector<std::string>& entries = m_rules.PassportEntries();
  // The list is rebuilt only when its count or a text differs, so a keystroke in the name field
  // does not refill it.
  bool same = static_cast<int>(entries.size()) == m_pPassports->count();
  for (int i = 0; same && i < m_pPassports->count(); ++i)
    same = m_pPassports->itemText(i).toStdString() == entries[static_cast<std::size_t>(i)];
  if (!same) {
    m_pPassports->clear();
    for (const std::string& entry : entries) m_pPassports->addItem(QString::fromStdString(entry));
  }
  // Needed after a refill too, because a combo box selects its first item by itself when it is
  // filled from empty.
  m_pPassports->setCurrentIndex(m_rules.Selection());
  m_pLocation->setText(QString::fromStdString(m_rules.Location()));
  m_pDelete->setEnabled(m_rules.IsDeleteEnabled());
  m_pInfo->setEnabled(m_rules.IsInfoEnabled());
  m_pOK->setEnabled(m_rules.IsOKEnabled());
}

void CNewProjectDlg::OnFolderChanged() {
  // The selection model has already moved to the new folder when it emits currentChanged, so
  // currentIndex() is the new one.
  m_rules.SelectFolder(m_pFolders->filePath(m_pTree->currentIndex()).toStdString());
  ShowState();
}

void CNewProjectDlg::OnNameChanged() {
  m_rules.SetName(m_pName->text().toStdString());
  ShowState();
}

void CNewProjectDlg::OnSelChangePassport(int index) {
  m_rules.OnSelChangePassport(index);
  ShowState();
}

std::optional<std::string> CNewProjectDlg::ChooseImportFile() {
  // Qt reads the patterns between the last parentheses, separated by blanks; the description
  // before them is what the user sees. File names differ by case here, extensions should not.
  QStringList filters;
  for (const project::PassportFileFilter& filter : project::kPassportImportFilters) {
    // Each pattern is listed as given and in upper case: "*.cvc;*.bcc" becomes "*.cvc *.CVC *.bcc
    // *.BCC".
    QStringList patterns;
    for (const QString& pattern : QString(filter.patterns).split(';'))
      patterns << pattern << pattern.toUpper();
    filters << QString("%1 (%2)").arg(filter.description, patterns.join(' '));
  }
  const QString path =
      QFileDialog::getOpenFileName(this, tr("Import Camera Passport"), QString(), filters.join(";;"), nullptr,
                                   QFileDialog::HideNameFilterDetails);
  // An empty path means the user cancelled; the rules get nullopt.
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void CNewProjectDlg::OnImportPassport() {
  m_rules.OnImportPassport([this] { return ChooseImportFile(); });
  ShowState();
}

void CNewProjectDlg::OnCreateFromOpenCV() {
  // The rules supply the archive folder and call this while OnCreateFromOpenCV runs. The name is
  // copied into the result before the editor goes out of scope; any end other than Accepted gives
  // nullopt.
  m_rules.OnCreateFromOpenCV([this](const std::string& archiveFolder) -> std::optional<std::string> {
    COpenCVPassportDlg editor(archiveFolder, this);
    if (editor.exec() != QDialog::Accepted) return std::nullopt;
    return editor.GetPassportName();
  });
  ShowState();
}

void CNewProjectDlg::OnDeletePassport() {
  m_rules.OnDeletePassport();
  ShowState();
}

void CNewProjectDlg::OnPassportInfo() {
  m_rules.OnPassportInfo();
}

void CNewProjectDlg::accept() {
  // When OnOK returns false the dialog stays open with its entries, so the user can correct them
  // and try again.
  if (m_rules.OnOK()) QDialog::accept();
}

namespace ui {
std::optional<project::NewProjectRequest> RunNewProjectDialog(QWidget* parent) {
  CNewProjectDlg dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // Result() refers to a member of the local dialog; the returned optional holds its own copy.
  return dialog.Result();
}
}  // namespace ui

}  // namespace pixolt
