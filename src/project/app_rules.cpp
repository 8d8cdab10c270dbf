/*
 * Decides, largely from values in the user's profile, which image sizes and GPU state apply,
 * whether a project may be created or opened, and whether the user's data is complete. The GPU
 * check accepts a complete stored result; otherwise it calls a tester and reads the answer from
 * the same profile keys. The New command also works through the profile: it writes the request to
 * hand-over keys, calls OnNewDocument while they are set, and then empties them.
 */
#include "project/app_rules.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "support/profile.h"
#include "support/profile_keys.h"
#include "support/system_info.h"
#include "support/text_number.h"

namespace pixolt {

namespace fs = std::filesystem;
using support::GetProfileValue;
using support::WriteProfileValue;
namespace keys = support::keys;

namespace project {

bool IsValidGpuImageSize(int size) {
  return size >= support::kGpuImageSizeMin && size <= support::kGpuImageSizeMax;
}

// A missing, unreadable or out-of-range value gives the default kCpuImageSize and is not clamped
// to the nearest limit; both limits themselves are accepted.
int CpuImageSizeSetting() {
  const auto size = support::StringToInt(GetProfileValue(support::keys::kEngineCpuImageSize));
  return size && *size >= kCpuImageSizeMin && *size <= kCpuImageSizeMax ? *size : kCpuImageSize;
}

// Returns false when the stored result was enough, and true when it was not or force was set, even
// if runTester is empty or no GPU is found. A stored "not supported" is complete without an image
// size, while "supported" also needs a valid one. For example, tested and supported both true with
// an unusable size still leads to the tester.
bool GpuStatus::CheckGpuStatus(bool force, const std::function<void()>& runTester) {
  m_nCpuImageSize = CpuImageSizeSetting();
  m_bGpuSupported = 0;
  m_bGpuEnabled = 0;
  if (!force) {
    bool tested = support::StringToBoolean(GetProfileValue(support::keys::kGpuTested)).value_or(false);
    if (tested) {
      const auto supported = support::StringToBoolean(GetProfileValue(support::keys::kGpuSupported));
      if (!supported) {
        tested = false;
      } else {
        m_bGpuSupported = *supported ? 1 : 0;
        if (*supported) {
          const auto size = support::StringToInt(GetProfileValue(support::keys::kGpuOptimalImageSize));
          if (size && IsValidGpuImageSize(*size))
            m_nGpuImageSize = *size;
          else
            tested = false;
        }
        m_bGpuEnabled =
            support::StringToInt(GetProfileValue(support::keys::kGpuEnabled)).value_or(0) != 0 ? 1 : 0;
      }
    }
    if (tested) return false;
  }

  if (runTester) runTester();

  // Whatever the tester left (or what was there if it could not run) decides.
  m_bGpuSupported = 0;
  // The stored-result branch may have set these before it rejected the image size, so both start
  // again from 0.
  m_bGpuEnabled = 0;
  const auto supported = support::StringToBoolean(GetProfileValue(support::keys::kGpuSupported));
  if (supported && *supported) {
    const auto size = support::StringToInt(GetProfileValue(support::keys::kGpuOptimalImageSize));
    if (size && IsValidGpuImageSize(*size)) {
      m_bGpuSupported = 1;
      m_nGpuImageSize = *size;
      m_bGpuEnabled = 1;
      // Only a supported GPU with a valid size is switched on and stored as such; otherwise the
      // stored switch is not written here.
      WriteProfileValue(support::keys::kGpuEnabled, "1");
    }
  }
  return true;
}

std::string GpuTesterPath() {
  return (fs::path(support::ExecutableFolder()) / "pixolt-gputest").string();
}

bool RunGpuTester(const std::string& exePath, const std::string& workFolder, const std::string& profilePath,
                  std::chrono::milliseconds timeout) {
  std::vector<std::string> args = {exePath, workFolder, profilePath};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // argv holds pointers into the strings of args, so args must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawn(&pid, exePath.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;

  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  auto lastPump = start;
  for (;;) {
    int status = 0;
    // WNOHANG makes this return 0 while the child still runs, so the loop can pump messages and
    // watch the time.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    const auto now = clock::now();
    if (now - start > timeout) {
      // A hung driver must not hold the application forever.
      kill(pid, SIGKILL);
      // A killed child keeps its process entry until it is waited for; this collects it, repeating
      // when a signal interrupts the wait.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    if (now - lastPump >= std::chrono::milliseconds(1000)) {
      platform::PumpMessages();
      lastPump = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {
// Empties the hand-over keys when the New command leaves, by return or by exception.
struct NewProjectKeysReset {
  ~NewProjectKeysReset() {
    WriteProfileValue(support::keys::kNewProjectFilePath, "");
    WriteProfileValue(support::keys::kNewProjectCameraPassport, "");
    WriteProfileValue(support::keys::kNewProjectMicro, "0");
  }
};
}  // namespace

bool RunNewCommand(CPixoltDoc& doc, const NewProjectRequest& request) {
  // Declared before the first write, so the keys are emptied even when only some were written;
  // otherwise it runs after OnNewDocument has returned.
  NewProjectKeysReset reset;
  const bool pending = WriteProfileValue(support::keys::kNewProjectFilePath, ProjectFileOf(request)) &&
                       WriteProfileValue(support::keys::kNewProjectCameraPassport, request.passportEntry) &&
                       WriteProfileValue(support::keys::kNewProjectMicro, request.micro ? "1" : "0");
  if (!pending) {
    // The profile was kept as it was; the reason (a full disk, most often) goes to the user.
    platform::GetPrompt().Message(support::WriteFailureText(support::UserProfilePath()),
                                  platform::Icon::Warning);
    return false;
  }
  return doc.OnNewDocument();
}

NewCommandOutcome RunNewCommand(const CPixoltDoc* firstDoc, const NewCommandSteps& steps) {
  NewCommandOutcome outcome;
  if (firstDoc && firstDoc->m_bBusy) return outcome;  // Refused
  if (steps.confirmClose && !steps.confirmClose()) {
    outcome.result = NewCommandResult::Cancelled;
    return outcome;
  }
  const std::optional<NewProjectRequest> request = steps.showDialog ? steps.showDialog() : std::nullopt;
  if (!request) {
    outcome.result = NewCommandResult::Cancelled;
    return outcome;
  }
  // Closing waits until the dialog has given a request, so a cancel leaves the open documents
  // alone. firstDoc may be gone after this and is not used below.
  if (steps.closeAllDocuments) steps.closeAllDocuments();
  std::unique_ptr<CPixoltDoc> doc =
      steps.makeDocument ? steps.makeDocument() : std::make_unique<CPixoltDoc>();
  if (doc && RunNewCommand(*doc, *request)) {
    outcome.result = NewCommandResult::Created;
    outcome.doc = std::move(doc);
  } else {
    outcome.result = NewCommandResult::Failed;
  }
  return outcome;
}

bool CanOpen(const CPixoltDoc* firstDoc) {
  return !firstDoc || !firstDoc->m_bBusy;
}

UserData ReadUserData() {
  // The values fill UserData by position, so their order must match its fields.
  return {GetProfileValue(support::keys::kUserDataName), GetProfileValue(support::keys::kUserDataSurname),
          GetProfileValue(support::keys::kUserDataEMail), GetProfileValue(support::keys::kUserDataCompany),
          GetProfileValue(support::keys::kUserDataTel)};
}

bool NeedsUserData() {
  return ValidateUserData(ReadUserData()).has_value();
}

std::optional<std::string> ValidateUserData(const UserData& data) {
  if (data.name.empty() || data.surname.empty() || data.email.empty())
    return std::string(kUserDataRequiredMessage);
  return std::nullopt;
}

std::optional<std::string> SubmitUserData(const UserData& data) {
  // Nothing is stored unless name, surname and email are all filled; company and telephone may be
  // empty.
  if (auto message = ValidateUserData(data)) return message;
  WriteProfileValue(support::keys::kUserDataName, data.name);
  WriteProfileValue(support::keys::kUserDataSurname, data.surname);
  WriteProfileValue(support::keys::kUserDataEMail, data.email);
  WriteProfileValue(support::keys::kUserDataCompany, data.company);
  WriteProfileValue(support::keys::kUserDataTel, data.telephone);
  return std::nullopt;
}

}  // namespace project

}  // namespace pixolt
