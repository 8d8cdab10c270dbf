/*
 * Folds A-Z by byte arithmetic, independent of the locale, and builds the comparisons on folded
 * copies of both texts.
 */
#include "support/text_case.h"

#include <algorithm>

namespace pixolt {

namespace support {

std::string ToLower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : char(c);
  });
  return text;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
  return ToLower(a) == ToLower(b);
}

bool ContainsNoCase(const std::string& haystack, const std::string& needle) {
  return ToLower(haystack).find(ToLower(needle)) != std::string::npos;
}

// The sizes are compared first because the subtraction would wrap around for a text shorter than
// the suffix.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && ToLower(text.substr(text.size() - suffix.size())) == ToLower(suffix);
}

}  // namespace support

}  // namespace pixolt
