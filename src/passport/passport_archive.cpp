/*
 * Keeps a folder of camera passports: lists them, opens one by name and imports new ones. An
 * import first proves that the file opens as a passport, then copies it under a lower-case name,
 * asking before it replaces another. Opening relies on that naming, because it looks for
 * lower-case extensions. Failures are returned as null, an empty list or no value, and an import
 * also tells the user through the prompt.
 */
#include "passport/passport_archive.h"

#include "support/path_utils.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "passport/camera_passport.h"
#include "support/app_folders.h"
#include "support/atomic_file.h"
#include "support/text_case.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// The copy goes to a temporary path, which may already exist, hence the overwrite option. The
// lambda's result tells ReplaceFileAtomically whether the copy succeeded.
bool CopyFileAtomically(const fs::path& source, const fs::path& target) {
  return support::ReplaceFileAtomically(target.string(), [&source](const std::string& temp) {
    std::error_code ec;
    return fs::copy_file(source, temp, fs::copy_options::overwrite_existing, ec) && !ec;
  });
}

}  // namespace

std::string passport::GetPassportArchiveFolder() {
  std::string folder = support::PassportArchivePath();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A missing or unreadable folder sets ec at once and gives an empty list.
std::vector<std::string> passport::ListArchivedPassports() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(passport::GetPassportArchiveFolder(), ec), end; !ec && it != end;
       it.increment(ec)) {
    // Has its own error code, so an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    const std::string name = it->path().filename().string();
    if (passport::GetPassportFileKind(name) != PassportFileKind::None) names.push_back(name);
  }
  // Directory order is unspecified; sorting gives callers a stable list.
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<CCameraPassport> passport::OpenArchivedPassport(const std::string& entry) {
  // A name with a path in it could lead out of the archive folder.
  if (!support::IsPlainFileName(entry)) return nullptr;
  // Only the stem counts: "cam.bcc" opens cam.cvc if that can be read, then cam.bcc, then
  // cam.cvcc.
  const fs::path base = fs::path(passport::GetPassportArchiveFolder()) / fs::path(entry).stem();
  auto cvc = std::make_unique<CCVCCameraPassport>();
  if (cvc->Open(base.string() + ".cvc")) return cvc;
  auto bcc = std::make_unique<CBCCCameraPassport>();
  if (bcc->Open(base.string() + ".bcc")) return bcc;
  if (cvc->Open(base.string() + ".cvcc")) return cvc;
  return nullptr;
}

std::optional<std::string> passport::ImportPassportToArchive(const std::string& sourcePath,
                                                             platform::Prompt& prompt) {
  // The file is read under its own name: a Linux file system tells letter cases apart.
  CCVCCameraPassport cvc;
  CBCCCameraPassport bcc;
  // The two passports serve only as a check; what goes into the archive is the file itself, byte
  // for byte.
  if (!cvc.Open(sourcePath) && !bcc.Open(sourcePath)) {
    std::string why = passport::LastPassportProblem();
    // An enciphered passport read with another key than the one it was written with is noise.
    if (why.empty() && passport::GetPassportFileKind(sourcePath) == PassportFileKind::CVCC)
      why =
          "the enciphered passport does not decipher with the passport key in use "
          "(PIXOLT_PASSPORT_KEY, else the profile's Passport/Key, else the built-in key)";
    prompt.Message("Unable to load camera passport!" + (why.empty() ? std::string() : "\n" + why + "."),
                   platform::Icon::Warning);
    return std::nullopt;
  }

  // "Cam.CVC" becomes "cam.cvc", so names that differ only in case share one entry.
  const std::string entry = support::ToLower(fs::path(sourcePath).filename().string());
  const fs::path target = fs::path(passport::GetPassportArchiveFolder()) / entry;
  std::error_code ec;
  if (fs::exists(target, ec)) {
    const std::string question = "Overwrite \"" + fs::path(entry).stem().string() + "\" passport?";
    // Declining gives the same empty result as a failure, but without a message.
    if (!prompt.Ask(question, platform::Icon::Question)) return std::nullopt;
  }
  // Importing the archive's own file onto itself leaves it as it is.
  if (fs::equivalent(sourcePath, target, ec)) return entry;
  // An error here is not reported by itself; without the folder the copy below fails and tells the
  // user.
  fs::create_directories(target.parent_path(), ec);
  if (!CopyFileAtomically(sourcePath, target)) {
    prompt.Message("Unable to copy the camera passport into the archive!", platform::Icon::Warning);
    return std::nullopt;
  }
  return entry;
}

}  // namespace pixolt
