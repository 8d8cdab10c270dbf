#pragma once
// Case-insensitive text for names and paths: only ASCII letters fold, so file names in UTF-8
// keep their other bytes as they are.

#include <string>

namespace pixolt {

namespace support {

std::string ToLower(std::string text);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool ContainsNoCase(const std::string& haystack, const std::string& needle);
bool EndsWithNoCase(const std::string& text, const std::string& suffix);

}  // namespace support

}  // namespace pixolt
