#pragma once
// Path helpers of the project: titles, folders and extensions (case-insensitive comparisons are
// in support/text_case.h).

#include <string>

namespace pixolt {

namespace support {

// File title (name without folder and last extension).
std::string FileTitle(const std::string& path);
// Folder of a path with a trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path);
// Extension without the dot ("" when none).
std::string ExtensionOf(const std::string& path);
// The path with its extension replaced (extension given without dot).
std::string ReplaceExtension(const std::string& path, const std::string& extension);

// True for a name with a control character (a newline, a tab, DEL, ...).
bool HasControlCharacters(const std::string& name);
// True for a bare file name that stays in the folder it is joined to: not empty, not "." or
// "..", no separator, no control character, at most 255 bytes.
bool IsPlainFileName(const std::string& name);
// The text with control characters shown as '?', for quoting a damaged name in a message.
std::string PrintableName(const std::string& name);
// The sub-folder of `folder` whose name equals `name` in any letter case, with a trailing '/';
// empty when there is none. Looks only, never creates.
std::string FindSubfolderNoCase(const std::string& folder, const std::string& name);

}  // namespace support

}  // namespace pixolt
