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

}  // namespace support

}  // namespace pixolt
