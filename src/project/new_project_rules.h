#pragma once
// The rules of the New Project dialog without a widget: the passport list of the archive, which
// buttons are enabled, the messages of OK, and what OK keeps and writes. The Qt dialog shows this
// state; the command line shares the OK checks (ValidateAndCreateProjectFolder).

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pixolt {

namespace project {
struct NewProjectRequest {
  std::string location;       // folder in which the project folder is made
  std::string name;           // project name = folder name = file title
  std::string passportEntry;  // file name of the passport in the archive ("" = none selected)
  bool micro = false;
};

// Runs the checks in order and creates the project folder. Returns the message of the first
// failing check (warning), or nothing when the folder was created.
std::optional<std::string> ValidateAndCreateProjectFolder(const NewProjectRequest& request);

// Project folder and project file of a request.
std::string ProjectFolderOf(const NewProjectRequest& request);
std::string ProjectFileOf(const NewProjectRequest& request);

// The filters of the import file dialog, in order: description and pattern list.
struct PassportFileFilter {
  const char* description;
  const char* patterns;
};
inline constexpr PassportFileFilter kPassportImportFilters[] = {
    {"CVC Camera Passport (*.cvc)", "*.cvc"},
    {"CVCC Cypted Camera Passport (*.cvcc)", "*.cvcc"},
    {"BCC Camera Passport (*.bcc)", "*.bcc"},
    {"Camera Passport (*.cvc;*.cvcc;*.bcc)", "*.cvc;*.cvcc;*.bcc"},
};

class NewProjectDialogRules {
 public:
  // Chooses the passport file to import; nothing when the user cancels.
  using ChooseFile = std::function<std::optional<std::string>()>;
  // Runs the passport editor on the archive folder; the stored passport's name (no extension),
  // or nothing when the editor did not store one.
  using RunEditor = std::function<std::optional<std::string>(const std::string& archiveFolder)>;

  // Set-up: OK disabled, the location from "LastLocation" (the current folder when that folder
  // does not exist), the passport list filled.
  NewProjectDialogRules();

  // Folder tree selection, name edit and the micro-project box.
  void SelectFolder(const std::string& path);
  void SetName(const std::string& name);
  void SetMicroProject(bool micro) { m_bMicroProject = micro; }

  // Refills the list from the archive and selects "LastPassport" when it indexes an entry.
  void FillPassportList();
  // "Delete", "Info" and OK after a list change.
  void UpdatePassportButtons();
  // The list selection changed to index (-1: none).
  void OnSelChangePassport(int index);
  void OnImportPassport(const ChooseFile& chooseFile);
  void OnDeletePassport();
  void OnPassportInfo();
  void OnCreateFromOpenCV(const RunEditor& runEditor);
  // The checks of OK in order; the first failing one's message is shown (warning) and false
  // returned. On success the project folder exists, the results are kept and "LastLocation" and
  // "LastPassport" are written.
  bool OnOK();

  const std::vector<std::string>& PassportEntries() const { return m_arrPassports; }
  int Selection() const { return m_nSelection; }
  std::string SelectedEntry() const;
  const std::string& Location() const { return m_strLocation; }
  const std::string& Name() const { return m_strName; }
  bool MicroProject() const { return m_bMicroProject; }
  bool IsOKEnabled() const { return m_bOKEnabled; }
  bool IsDeleteEnabled() const { return m_bDeleteEnabled; }
  bool IsInfoEnabled() const { return m_bInfoEnabled; }

  // The results after OK: project folder (already created), name, passport entry, micro flag.
  const NewProjectRequest& Result() const { return m_result; }
  std::string ProjectFolder() const { return ProjectFolderOf(m_result); }

 private:
  bool HasNameAndLocation() const { return !m_strName.empty() && !m_strLocation.empty(); }
  // "Info" is never offered for enciphered passports, whose values stay hidden.
  static bool AllowsInfo(const std::string& entry);
  // Selects the entry of that text; false (nothing selected) when it is not listed.
  bool SelectEntry(const std::string& entry);
  void EnableForSelectedEntry();
  void DisableAll();

  std::vector<std::string> m_arrPassports;
  int m_nSelection = -1;
  std::string m_strLocation;
  std::string m_strName;
  bool m_bMicroProject = false;
  bool m_bOKEnabled = false;
  bool m_bDeleteEnabled = false;
  bool m_bInfoEnabled = false;
  NewProjectRequest m_result;
};
}  // namespace project

}  // namespace pixolt
