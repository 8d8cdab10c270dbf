#pragma once
// Path helpers of the project: titles, extensions and case-insensitive comparisons.

#include <string>

namespace project {

std::string ToLower(std::string text);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool ContainsNoCase(const std::string& haystack, const std::string& needle);
// File title (name without folder and last extension).
std::string FileTitle(const std::string& path);
// Folder of a path with a trailing separator ("" for a bare name).
std::string FolderOf(const std::string& path);
// Extension without the dot ("" when none).
std::string ExtensionOf(const std::string& path);
// The path with its extension replaced (extension given without dot).
std::string ReplaceExtension(const std::string& path, const std::string& extension);

}  // namespace project
