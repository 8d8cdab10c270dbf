#pragma once
// Rules of the application object that need no window: the GPU status, the refusals and the
// profile hand-over of the New and Open commands, the user data check and the GPU tester run.
// The Qt application calls these; tests drive them directly.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "project/new_project_rules.h"
#include "support/gpu_probe.h"

namespace pixolt {

class CPixoltDoc;

namespace project {

// Largest image sizes (pixel counts) handed to the feature engine.
inline constexpr int kDefaultGpuImageSize = support::kGpuImageSizeMax;
inline constexpr int kCpuImageSize = 2000000;  // default of the profile setting below
inline constexpr int kCpuImageSizeMin = 262144;
inline constexpr int kCpuImageSizeMax = 100000000;

// The detection size without a GPU from the profile ("Engine", "CpuImageSize"); the default when
// the value is missing or outside kCpuImageSizeMin..kCpuImageSizeMax.
int CpuImageSizeSetting();

// 262144 to 4194304, both included.
bool IsValidGpuImageSize(int size);

// The GPU flags of the application.
class GpuStatus {
 public:
  int m_bGpuSupported = 0;
  int m_bGpuEnabled = 0;
  int m_nGpuImageSize = kDefaultGpuImageSize;
  int m_nCpuImageSize = kCpuImageSize;

  // Takes the detection size without a GPU from the profile (CpuImageSizeSetting). Without
  // force, takes the status from the "GPU" keys when they hold a tested, valid one.
  // Otherwise (forced, untested, unreadable or out-of-range values) calls runTester, which runs
  // the GPU tester and returns when it has ended, and reads what it left in the profile.
  // True when the tester was called.
  bool CheckGpuStatus(bool force, const std::function<void()>& runTester);
};

// pixolt-gputest beside the running executable.
std::string GpuTesterPath();

// Starts the GPU tester with the work folder and the profile file as its two arguments (an
// argument vector, no shell) and waits for it to end, processing pending window messages every
// 1000 ms meanwhile. A tester that runs longer than `timeout` is killed. True when it started and
// exited with 0.
bool RunGpuTester(const std::string& exePath, const std::string& workFolder, const std::string& profilePath,
                  std::chrono::milliseconds timeout = std::chrono::minutes(2));

enum class NewCommandResult { Refused, Cancelled, Created, Failed };

struct NewCommandSteps {
  // Before the dialog: asks about the unsaved changes of the open documents; false (Cancel)
  // ends the command.
  std::function<bool()> confirmClose;
  // The New Project dialog (its project folder already made); nothing on Cancel.
  std::function<std::optional<NewProjectRequest>()> showDialog;
  // Closes every open document (its question was answered before the dialog) and forgets the
  // kept document.
  std::function<void()> closeAllDocuments;
  // The new, empty document (a plain CPixoltDoc unless given).
  std::function<std::unique_ptr<CPixoltDoc>()> makeDocument;
};

struct NewCommandOutcome {
  NewCommandResult result = NewCommandResult::Refused;
  std::unique_ptr<CPixoltDoc> doc;  // the created project when result is Created
};

// The New command: refused while the first open document (null: none) is busy; otherwise the
// question about unsaved changes, the dialog, then the "NewProject" keys are written, the document is created
// through its OnNewDocument and the keys are emptied again whatever happened.
NewCommandOutcome RunNewCommand(const CPixoltDoc* firstDoc, const NewCommandSteps& steps);

// Steps 3 to 5 of the New command on a given document: writes the "NewProject" keys (project
// file, passport entry, micro flag), creates the project through doc.OnNewDocument() and empties
// the keys again whatever happened. The result of OnNewDocument.
bool RunNewCommand(CPixoltDoc& doc, const NewProjectRequest& request);

// The Open command acts only when the first open document (null: none) is not busy.
bool CanOpen(const CPixoltDoc* firstDoc);

struct UserData {
  std::string name;
  std::string surname;
  std::string email;
  std::string company;
  std::string telephone;
};

inline constexpr char kUserDataRequiredMessage[] = "Name, Surname and EMail address are required!";
inline constexpr int kUserDataNameMaxLength = 63;

UserData ReadUserData();
// Name, surname or e-mail missing from the profile: start-up asks for them.
bool NeedsUserData();
// The message when name, surname or e-mail is empty, else nothing.
std::optional<std::string> ValidateUserData(const UserData& data);
// OK of the user data dialog: checks, then writes all five. The message when the check fails.
std::optional<std::string> SubmitUserData(const UserData& data);

}  // namespace project

}  // namespace pixolt
