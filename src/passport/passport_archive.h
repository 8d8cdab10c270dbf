#pragma once
// The passport archive: the folder from which new projects take their camera passport. Every
// passport in it is a file directly in the folder, named by its file name with extension.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "passport/camera_passport.h"
#include "platform/prompt.h"

namespace pixolt {

namespace passport {
// The archive folder, without a trailing separator.
std::string GetPassportArchiveFolder();

// File names (with extension) of the ".cvc", ".cvcc" and ".bcc" files in the archive, sorted.
std::vector<std::string> ListArchivedPassports();

// Resolves an archive entry as the new-project dialog does: its base name with ".cvc", then
// ".bcc", then ".cvcc"; the first that opens wins. Null when none opens or when the entry is
// not a plain file name (a path would reach outside the archive).
std::unique_ptr<CCameraPassport> OpenArchivedPassport(const std::string& entry);

// Imports a passport file into the archive: it must open as a CVC or BCC passport (else
// "Unable to load camera passport!"); it is stored under its lower-cased file name, asking
// "Overwrite \"%s\" passport?" when that entry exists. The copy replaces the entry only once
// it is complete. Returns the entry name, or nothing when the file was not imported.
std::optional<std::string> ImportPassportToArchive(const std::string& sourcePath, platform::Prompt& prompt);
}  // namespace passport

}  // namespace pixolt
