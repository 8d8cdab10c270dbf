/*
 * Turns dialog events into a selected index, three button flags and, on OK, a project folder on
 * disk. The index points into the list last read from the archive, so a handler that adds or
 * deletes a passport refills the list and then selects by file name or clears the selection. The
 * flags are stored rather than worked out when read, so changes of name, location and selection
 * must refresh them. Location and index pass through the profile to the next dialog.
 */
#include "project/new_project_rules.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "passport/camera_passport.h"
#include "passport/passport_archive.h"
#include "passport/passport_info.h"
#include "platform/prompt.h"
#include "support/path_utils.h"
#include "support/profile_keys.h"
#include "support/text_case.h"
#include "support/text_number.h"

namespace pixolt {

namespace fs = std::filesystem;
namespace keys = support::keys;

namespace project {
// Joining paths lets an absolute name replace the location, so the name has to be checked before
// this result is used for creating anything.
std::string ProjectFolderOf(const NewProjectRequest& request) {
  return (fs::path(request.location) / request.name).string();
}

// Location "/work" and name "Site" give "/work/Site/Site.pxo".
std::string ProjectFileOf(const NewProjectRequest& request) {
  return (fs::path(ProjectFolderOf(request)) / (request.name + ".pxo")).string();
}

// Creating the folder comes last, so a request that fails an earlier check leaves nothing on disk.
std::optional<std::string> ValidateAndCreateProjectFolder(const NewProjectRequest& request) {
  if (request.location.empty()) return "Select project location";
  if (request.name.empty()) return "Enter project name";
  // The name becomes a folder and a file name: it may not lead elsewhere.
  // A control character (a line break) would also cut the name short in the files that list it.
  if (!support::IsPlainFileName(request.name) || request.name.find('\0') != std::string::npos)
    return "Invalid project name";
  std::error_code ec;
  const std::string folder = ProjectFolderOf(request);
  // Only a folder counts: a file of that name makes the creation below fail instead.
  if (fs::is_directory(folder, ec))
    return "Selected location already contains a folder with the same project name.\nChange project name.";
  if (request.passportEntry.empty()) return "Select camera passport";
  if (!passport::OpenArchivedPassport(request.passportEntry)) return "Invalid camera passport";
  // Missing parent folders are made too. A return of false without an error means nothing new was
  // created, for instance because the folder appeared after the check above, and this counts as
  // failure.
  if (!fs::create_directories(folder, ec) || ec) return "Unable to create project folder";
  return std::nullopt;
}
}  // namespace project

// ---------------------------------------------------------------- dialog rules

project::NewProjectDialogRules::NewProjectDialogRules() {
  std::error_code ec;
  m_strLocation = support::GetProfileValue(support::keys::kProjectLastLocation);
  if (m_strLocation.empty() || !fs::is_directory(m_strLocation, ec))
    m_strLocation = fs::current_path(ec).string();
  FillPassportList();  // the name is still empty: OK stays disabled
}

// Only OK depends on the location; "Delete" and "Info" follow the selected passport and stay as
// they are.
void project::NewProjectDialogRules::SelectFolder(const std::string& path) {
  m_strLocation = path;
  m_bOKEnabled = m_nSelection >= 0 && HasNameAndLocation();
}

void project::NewProjectDialogRules::SetName(const std::string& name) {
  m_strName = name;
  m_bOKEnabled = m_nSelection >= 0 && HasNameAndLocation();
}

// The index is either -1 or within the list, so the cast holds. The empty string for no selection
// is what the OK checks report as a missing passport.
std::string project::NewProjectDialogRules::SelectedEntry() const {
  return m_nSelection >= 0 ? m_arrPassports[static_cast<std::size_t>(m_nSelection)] : std::string();
}

// The text is looked for anywhere in the file name, in any letter case.
bool project::NewProjectDialogRules::AllowsInfo(const std::string& entry) {
  return !support::ContainsNoCase(entry, "cvcc");
}

// The comparison is exact, so the entry must be spelled as the archive lists it.
bool project::NewProjectDialogRules::SelectEntry(const std::string& entry) {
  const auto it = std::find(m_arrPassports.begin(), m_arrPassports.end(), entry);
  m_nSelection = it == m_arrPassports.end() ? -1 : static_cast<int>(it - m_arrPassports.begin());
  return m_nSelection >= 0;
}

// Needs a selected entry, because "Delete" is switched on without a further check.
void project::NewProjectDialogRules::EnableForSelectedEntry() {
  m_bDeleteEnabled = true;
  m_bInfoEnabled = AllowsInfo(SelectedEntry());
  m_bOKEnabled = HasNameAndLocation();
}

void project::NewProjectDialogRules::DisableAll() {
  m_bOKEnabled = m_bDeleteEnabled = m_bInfoEnabled = false;
}

void project::NewProjectDialogRules::FillPassportList() {
  m_arrPassports = passport::ListArchivedPassports();
  m_nSelection = -1;
  const std::optional<int> last =
      support::StringToInt(support::GetProfileValue(support::keys::kProjectLastPassport));
  // The profile stores a position, which may be stale or not a number. With four entries, 3
  // selects the last and 4 selects nothing.
  if (last && *last >= 0 && *last < static_cast<int>(m_arrPassports.size())) m_nSelection = *last;
  UpdatePassportButtons();
}

void project::NewProjectDialogRules::UpdatePassportButtons() {
  if (m_nSelection < 0)
    DisableAll();
  else
    EnableForSelectedEntry();
}

void project::NewProjectDialogRules::OnSelChangePassport(int index) {
  if (index < 0 || index >= static_cast<int>(m_arrPassports.size())) {
    m_nSelection = -1;
    m_bOKEnabled = false;
    return;
  }
  // Set before the passport is opened, because SelectedEntry reads this index.
  m_nSelection = index;
  if (!passport::OpenArchivedPassport(SelectedEntry())) {
    m_nSelection = -1;
    DisableAll();
    return;
  }
  EnableForSelectedEntry();
  // Written only once the entry has opened, so an unreadable passport is never remembered here.
  support::WriteProfileValue(support::keys::kProjectLastPassport, std::to_string(index));
}

// The selection is dropped before the file is chosen, so cancelling or a refused import ends with
// none.
void project::NewProjectDialogRules::OnImportPassport(const ChooseFile& chooseFile) {
  m_bOKEnabled = false;
  m_nSelection = -1;
  const std::optional<std::string> path = chooseFile ? chooseFile() : std::nullopt;
  if (!path) return;
  const std::optional<std::string> entry = passport::ImportPassportToArchive(*path, platform::GetPrompt());
  if (!entry) return;
  // The new file can shift the positions, and the refill may select the remembered index. The
  // import is therefore selected by name afterwards.
  FillPassportList();
  if (SelectEntry(*entry))
    EnableForSelectedEntry();
  else
    DisableAll();
}

void project::NewProjectDialogRules::OnDeletePassport() {
  if (m_nSelection < 0) return;
  if (!platform::GetPrompt().Ask("Do you really want to remove this passport?", platform::Icon::Question))
    return;
  std::error_code ec;
  // The name is taken before the refill, while the index still belongs to the old list.
  fs::remove(fs::path(passport::GetPassportArchiveFolder()) / SelectedEntry(), ec);
  FillPassportList();
  // The refill may have selected the remembered index, which can now be another passport: after
  // deleting 1 of 0 to 2, position 1 holds the former 2.
  m_nSelection = -1;
  support::WriteProfileValue(support::keys::kProjectLastPassport, "-1");
  DisableAll();
}

void project::NewProjectDialogRules::OnPassportInfo() {
  if (m_nSelection < 0 || !AllowsInfo(SelectedEntry())) return;
  const auto passport =
      CCameraPassport::New((fs::path(passport::GetPassportArchiveFolder()) / SelectedEntry()).string());
  if (!passport) return;
  if (const auto text = passport::PassportInfoText(*passport))
    platform::GetPrompt().Message(*text, platform::Icon::Information);
}

// Unlike the import, a cancelled editor leaves the selection alone. The editor returns a bare
// name, whereas the list holds file names, hence the added extension.
void project::NewProjectDialogRules::OnCreateFromOpenCV(const RunEditor& runEditor) {
  const std::optional<std::string> name =
      runEditor ? runEditor(passport::GetPassportArchiveFolder()) : std::nullopt;
  if (!name) return;
  FillPassportList();
  if (SelectEntry(*name + ".bcc"))
    EnableForSelectedEntry();
  else
    DisableAll();
}

// Runs all checks itself and does not rely on the button state. The result is stored only after
// the folder exists, so a refused OK keeps the previous one.
bool project::NewProjectDialogRules::OnOK() {
  const project::NewProjectRequest request{m_strLocation, m_strName, SelectedEntry(), m_bMicroProject};
  if (const auto message = project::ValidateAndCreateProjectFolder(request)) {
    platform::GetPrompt().Message(*message, platform::Icon::Warning);
    return false;
  }
  m_result = request;
  support::WriteProfileValue(support::keys::kProjectLastLocation, m_strLocation);
  support::WriteProfileValue(support::keys::kProjectLastPassport, std::to_string(m_nSelection));
  return true;
}

}  // namespace pixolt
