#pragma once
// File reading and writing shared by the passport kinds (not part of the public API).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pixolt {

namespace passport {

// The whole file, or nothing when it is missing, not a regular file or larger than `maxBytes`.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes);
// Writes the text beside the target and renames it over the target.
bool WriteText(const std::string& path, const std::string& text);
// Takes the next line off `rest`, without its "\n" or "\r\n".
std::string_view NextLine(std::string_view& rest);
// The text without leading and trailing blanks (spaces, tabs, "\r").
std::string Trim(std::string_view text);

}  // namespace passport

}  // namespace pixolt
