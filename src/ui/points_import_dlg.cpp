/*
 * Data passes through two stages, each with its own table. Parse splits the file into m_arrParsed,
 * and RebuildImported derives m_arrRows from that and the column roles. Edits made through the
 * lower headers change m_arrRows directly, so the next rebuild discards them. Saving and importing
 * take the selected row numbers of the lower table as indices into m_arrRows, which is why the two
 * must match row for row. The comment marks, separators and file patterns are kept in the user
 * profile between sessions.
 */
#include "ui/points_import_dlg.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <set>

#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "support/profile_keys.h"
#include "support/text_case.h"
#include "support/text_number.h"

namespace pixolt {

namespace {

using support::keys::kGcpExtensionsCount;
using support::keys::kPointFilesComments;
using support::keys::kPointFilesSeparators;

// The remembered file patterns, "*.ext" each.
std::vector<std::string> RememberedPatterns() {
  std::vector<std::string> patterns;
  // A count that is not a number is taken as 0, which gives an empty list. Entries are stored
  // under the keys "0" to count - 1, and "*.*" stands in for an absent one.
  const int count = support::StringToInt(support::GetProfileValue(kGcpExtensionsCount)).value_or(0);
  for (int i = 0; i < count; ++i)
    patterns.push_back(support::GetUserProfileString("GCP_EXTENSIONS", std::to_string(i), "*.*"));
  return patterns;
}

// Adds the extension of the path under the next free index: with two patterns known,
// "/data/site.csv" stores "*.csv" as entry "2" and raises the count to 3. A pattern already known
// is not added again, whatever its capitals.
void RememberPattern(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "/a.b/points" has no extension, and nothing
  // is remembered.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return;
  const std::string pattern = "*" + path.substr(dot);
  std::vector<std::string> known = RememberedPatterns();
  for (const std::string& p : known)
    if (support::ToLower(p) == support::ToLower(pattern)) return;
  support::WriteUserProfileString("GCP_EXTENSIONS", std::to_string(known.size()), pattern);
  // The count is raised after the entry is written, so it does not cover an index that has yet to
  // be stored.
  support::WriteUserProfileString(kGcpExtensionsCount.section, kGcpExtensionsCount.key,
                                  std::to_string(known.size() + 1));
}

}  // namespace

// Builds the widgets and connects them; no file is read until SetFile is called. The widgets are
// children of the dialog, so Qt deletes them with it.
CABAPointsImportDlg::CABAPointsImportDlg(CPixoltDoc* doc, QWidget* parent) : QDialog(parent), m_pDoc(doc) {
  setWindowTitle("Import GCP");
  m_pPath = new QLineEdit(this);
  m_pPath->setReadOnly(true);
  auto* browse = new QPushButton("Browse..", this);
  m_pComments = new QLineEdit(QString::fromStdString(support::GetProfileValue(kPointFilesComments)), this);
  m_pSeparators =
      new QLineEdit(QString::fromStdString(support::GetProfileValue(kPointFilesSeparators)), this);
  m_pParsed = new QTableWidget(this);
  // Typing in a cell would not reach m_arrParsed, so editing is switched off. The lower table is
  // read-only for the same reason with m_arrRows.
  m_pParsed->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pParsed->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  m_pImported = new QTableWidget(0, 4, this);
  m_pImported->setHorizontalHeaderLabels({"ID", "X", "Y", "Z"});
  m_pImported->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Whole rows have to be selected because selectedRows(), which SelectedRows relies on, reports a
  // row only when all of its columns are selected.
  m_pImported->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pImported->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_pImported->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  auto* reset = new QPushButton("Reset", this);
  auto* clean = new QPushButton("Clean", this);
  auto* selectAll = new QPushButton("Select All", this);
  auto* unselectAll = new QPushButton("Unselect All", this);
  m_pSaveSeparator = new QLineEdit(",", this);
  // The saved file is composed with a single separator character.
  m_pSaveSeparator->setMaxLength(1);
  m_pSaveSeparator->setFixedWidth(30);
  auto* saveAs = new QPushButton("Save As..", this);
  auto* import = new QPushButton("Import", this);
  auto* cancel = new QPushButton("Cancel", this);

  auto* layout = new QVBoxLayout(this);
  auto* file = new QHBoxLayout;
  file->addWidget(browse);
  file->addWidget(m_pPath, 1);
  file->addWidget(new QLabel("Comments:", this));
  file->addWidget(m_pComments);
  file->addWidget(new QLabel("Separators:", this));
  file->addWidget(m_pSeparators);
  layout->addLayout(file);
  layout->addWidget(new QLabel("Parsed Data (click a column header to give it a role)", this));
  layout->addWidget(m_pParsed, 1);
  auto* roles = new QHBoxLayout;
  roles->addWidget(reset);
  roles->addWidget(clean);
  roles->addStretch(1);
  layout->addLayout(roles);
  layout->addWidget(new QLabel("Imported Points", this));
  layout->addWidget(m_pImported, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(selectAll);
  bottom->addWidget(unselectAll);
  bottom->addStretch(1);
  bottom->addWidget(new QLabel("Separator:", this));
  bottom->addWidget(m_pSaveSeparator);
  bottom->addWidget(saveAs);
  bottom->addSpacing(20);
  bottom->addWidget(import);
  bottom->addWidget(cancel);
  layout->addLayout(bottom);
  resize(760, 620);

  connect(browse, &QPushButton::clicked, this, &CABAPointsImportDlg::OnBrowse);
  // textEdited is sent for the user's typing and not for setText. Each change is stored in the
  // profile and the file is parsed again at once.
  connect(m_pComments, &QLineEdit::textEdited, this, [this](const QString& text) {
    support::WriteUserProfileString(kPointFilesComments.section, kPointFilesComments.key, text.toStdString());
    Parse();
  });
  connect(m_pSeparators, &QLineEdit::textEdited, this, [this](const QString& text) {
    support::WriteUserProfileString(kPointFilesSeparators.section, kPointFilesSeparators.key,
                                    text.toStdString());
    Parse();
  });
  connect(m_pParsed->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &CABAPointsImportDlg::OnParsedHeader);
  connect(m_pImported->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &CABAPointsImportDlg::OnImportedHeader);
  connect(reset, &QPushButton::clicked, this, &CABAPointsImportDlg::ResetRoles);
  connect(clean, &QPushButton::clicked, this, &CABAPointsImportDlg::CleanRoles);
  connect(selectAll, &QPushButton::clicked, this, &CABAPointsImportDlg::SelectAll);
  connect(unselectAll, &QPushButton::clicked, this, &CABAPointsImportDlg::UnselectAll);
  connect(saveAs, &QPushButton::clicked, this, &CABAPointsImportDlg::OnSaveAs);
  connect(import, &QPushButton::clicked, this, [this] { Import(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

CABAPointsImportDlg::~CABAPointsImportDlg() = default;

void CABAPointsImportDlg::OnBrowse() {
  QString filter;
  const std::vector<std::string> patterns = RememberedPatterns();
  // Goes backwards so that the pattern remembered last is the first filter, which the file dialog
  // starts with. Both %1 are replaced, so "*.csv" gives "*.csv files (*.csv);;".
  for (auto p = patterns.rbegin(); p != patterns.rend(); ++p)
    filter += QString("%1 files (%1);;").arg(QString::fromStdString(*p));
  filter += "All files (*)";
  const QString path = QFileDialog::getOpenFileName(this, "Import GCP", QString(), filter);
  // An empty path means the user cancelled; the file shown so far stays.
  if (path.isEmpty()) return;
  RememberPattern(path.toStdString());
  SetFile(path.toStdString());
}

// Selecting everything after parsing lets Import take the whole file straight away. It must come
// second, since the rows do not exist before Parse.
void CABAPointsImportDlg::SetFile(const std::string& path) {
  m_strPath = path;
  m_pPath->setText(QString::fromStdString(path));
  Parse();
  SelectAll();
}

// Reads the file again each time, so it also serves when the comment marks or separators change.
// The upper table is emptied first, so no old rows remain if reading fails.
void CABAPointsImportDlg::Parse() {
  m_arrParsed.clear();
  m_pParsed->clear();
  m_pParsed->setRowCount(0);
  m_pParsed->setColumnCount(0);
  std::string text;
  // Reached when the comments or separators are edited before a file has been chosen; there is
  // nothing to read and no message is due.
  if (m_strPath.empty()) return;
  if (!georef::ReadWholeFile(m_strPath, text)) {
    platform::GetPrompt().Message("Unable to open the selected file!", platform::Icon::Warning);
    // m_arrParsed is empty at this point, so the lower table is rebuilt from no data and does not
    // keep the points of the previous file.
    RebuildImported();
    return;
  }
  m_arrParsed =
      georef::ParsePointText(text, m_pComments->text().toStdString(), m_pSeparators->text().toStdString());
  std::size_t columns = 0;
  // Lines can differ in length and the longest sets the width: lines of 4, 3 and 5 fields give 5
  // columns. The cells a shorter line does not fill get no item.
  for (const auto& row : m_arrParsed) columns = std::max(columns, row.size());
  m_pParsed->setColumnCount(static_cast<int>(columns));
  m_pParsed->setRowCount(static_cast<int>(m_arrParsed.size()));
  QStringList headers;
  for (std::size_t c = 0; c < columns; ++c) headers << "Click..";
  m_pParsed->setHorizontalHeaderLabels(headers);
  for (std::size_t r = 0; r < m_arrParsed.size(); ++r)
    for (std::size_t c = 0; c < m_arrParsed[r].size(); ++c)
      m_pParsed->setItem(static_cast<int>(r), static_cast<int>(c),
                         new QTableWidgetItem(QString::fromStdString(m_arrParsed[r][c])));
  RebuildImported();
}

// Recreates the imported rows from the parsed data and the current roles. Progressive IDs and sign
// changes made since the last rebuild are lost, because m_arrRows is replaced as a whole.
void CABAPointsImportDlg::RebuildImported() {
  // Read before the table changes size, since removing rows also removes their selection.
  const std::vector<int> selected = SelectedRows();
  m_arrRows = georef::BuildImportedRows(m_arrParsed, m_roles);
  m_pImported->setRowCount(static_cast<int>(m_arrRows.size()));
  for (std::size_t r = 0; r < m_arrRows.size(); ++r)
    for (int c = 0; c < 4; ++c)
      m_pImported->setItem(
          static_cast<int>(r), c,
          new QTableWidgetItem(QString::fromStdString(m_arrRows[r][static_cast<std::size_t>(c)])));
  // The selection is put back by row number, and numbers past the new end are dropped: with rows
  // 0, 2 and 5 selected and four rows left, 0 and 2 stay selected.
  for (const int r : selected)
    if (r < m_pImported->rowCount())
      m_pImported->selectionModel()->select(m_pImported->model()->index(r, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Changes one role and leaves the others, so one column may serve two roles. Role 3 with column 1,
// for example, takes Z from the second field while X may still point there.
void CABAPointsImportDlg::AssignRole(int role, int column) {
  // The role is an index into four entries, so a value outside 0 to 3 is ignored.
  if (role < 0 || role > 3) return;
  m_roles.column[static_cast<std::size_t>(role)] = column;
  RebuildImported();
}

void CABAPointsImportDlg::OnParsedHeader(int column) {
  QMenu menu(this);
  // The position in this list is the role number passed to AssignRole, so the order must stay ID,
  // X, Y, Z.
  const char* const names[] = {"-> ID", "-> X", "-> Y", "-> Z"};
  for (int role = 0; role < 4; ++role)
    menu.addAction(names[role], this, [this, role, column] { AssignRole(role, column); });
  // Waits until the menu closes, so the menu can live on the stack. The actions hold role and
  // column by value because the loop variable is gone by the time one is chosen.
  menu.exec(QCursor::pos());
}

// Works on the whole of m_arrRows, whether rows are selected or not, and then copies just the
// changed column into the existing cells. As the items are kept, the selection survives. This
// needs the table to hold an item for every row, as RebuildImported leaves it.
void CABAPointsImportDlg::EditImportedColumn(int column) {
  if (column == 0) {
    georef::AssignProgressiveIds(m_arrRows);
  } else {
    georef::ChangeSign(m_arrRows, column);
  }
  for (std::size_t r = 0; r < m_arrRows.size(); ++r)
    m_pImported->item(static_cast<int>(r), column)
        ->setText(QString::fromStdString(m_arrRows[r][static_cast<std::size_t>(column)]));
}

// Offers the single edit that fits the column: numbering for the ID, a sign change for a
// coordinate.
void CABAPointsImportDlg::OnImportedHeader(int column) {
  QMenu menu(this);
  menu.addAction(column == 0 ? "Assign progressive ID" : "Change sign to column", this,
                 [this, column] { EditImportedColumn(column); });
  menu.exec(QCursor::pos());
}

// Returns to the default roles of a new ColumnRoles. Like any rebuild, this also drops edits made
// in the lower table.
void CABAPointsImportDlg::ResetRoles() {
  m_roles = georef::ColumnRoles();
  RebuildImported();
}

void CABAPointsImportDlg::CleanRoles() {
  // -1 is no valid column index, so no role has a column until AssignRole gives it one.
  m_roles.column = {-1, -1, -1, -1};
  RebuildImported();
}

void CABAPointsImportDlg::SelectAll() {
  m_pImported->selectAll();
}
void CABAPointsImportDlg::UnselectAll() {
  m_pImported->clearSelection();
}

// The set puts the rows in ascending order, so saving and importing follow the table and not the
// order of clicking: picking row 5 and then row 2 gives 2, 5.
std::vector<int> CABAPointsImportDlg::SelectedRows() const {
  std::set<int> rows;
  for (const QModelIndex& index : m_pImported->selectionModel()->selectedRows()) rows.insert(index.row());
  return {rows.begin(), rows.end()};
}

bool CABAPointsImportDlg::SaveSelectedAs(const std::string& path) {
  const std::vector<int> selected = SelectedRows();
  if (selected.empty()) {
    platform::GetPrompt().Message("Make a selection", platform::Icon::Information);
    return false;
  }
  const std::string separator = m_pSaveSeparator->text().toStdString();
  // An empty separator field falls back to a comma.
  if (!support::WriteTextFileAtomically(
          path, georef::ComposeRowsText(m_arrRows, selected, separator.empty() ? ',' : separator[0]))) {
    platform::GetPrompt().Message("Unable to write " + path, platform::Icon::Warning);
    return false;
  }
  return true;
}

void CABAPointsImportDlg::OnSaveAs() {
  // Checked before the file dialog opens, so the user is not asked for a name when there is
  // nothing to save. SaveSelectedAs checks again because it can also be called directly.
  if (SelectedRows().empty()) {
    platform::GetPrompt().Message("Make a selection", platform::Icon::Information);
    return;
  }
  const QString path = QFileDialog::getSaveFileName(this, "Save As");
  if (!path.isEmpty()) SaveSelectedAs(path.toStdString());
}

// Converts the selected rows, lets the document take its origin from them if the rule applies, and
// closes the dialog last. Each failure returns false with the dialog still open, so the user can
// correct the roles or the selection and try again.
bool CABAPointsImportDlg::Import() {
  const std::vector<int> selected = SelectedRows();
  if (selected.empty()) {
    platform::GetPrompt().Message("Make a selection", platform::Icon::Information);
    return false;
  }
  m_arrOutput = georef::ImportRows(m_arrRows, selected, m_nCounter);
  // The ID column is written again from m_arrRows so that the table and the rows agree after the
  // conversion, even if the import stops below.
  for (std::size_t r = 0; r < m_arrRows.size(); ++r)
    m_pImported->item(static_cast<int>(r), 0)->setText(QString::fromStdString(m_arrRows[r][0]));
  // Rows were selected but none gave a point, as when just the line of column names is selected.
  if (m_arrOutput.empty()) return false;
  // The order of the conditions matters: the project is saved only if there is a document and the
  // origin rule reports that it applied. Otherwise the import goes on without saving.
  if (m_pDoc && georef::ApplyOriginRule(*m_pDoc, m_arrOutput) && !m_pDoc->DoFileSave()) {
    // The project keeps its file as it was; the origin goes back with it.
    m_pDoc->m_ptOrigin = geometry::Point3(0, 0, 0);
    return false;
  }
  // Reached only once any origin change has been saved. The caller then reads the points through
  // GetImported.
  accept();
  return true;
}

}  // namespace pixolt
