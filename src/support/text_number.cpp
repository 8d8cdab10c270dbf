/*
 * Converts text to numbers in two ways: the strict functions trim the text, parse it and demand
 * that the parser stopped at its very end, while the lenient ones take a number from the front and
 * fall back to 0. Integers go through strtol, floating values through from_chars.
 */
#include "support/text_number.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cstdlib>

#include "support/text_case.h"

namespace pixolt {

namespace support {

namespace {
std::string Trim(const std::string& text) {
  auto begin = std::find_if_not(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
  // base() points just past the last non-blank character; in an all-blank text it is the start, so
  // begin < end fails and the result is empty.
  auto end =
      std::find_if_not(text.rbegin(), text.rend(), [](unsigned char c) { return std::isspace(c); }).base();
  return begin < end ? std::string(begin, end) : std::string();
}
}  // namespace

std::optional<int> StringToInt(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(t.c_str(), &end, 10);
  // Where long is wider than int, strtol takes 3000000000 without setting errno, so the int range
  // is tested too.
  if (errno != 0 || end != t.c_str() + t.size() || v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<double> StringToDouble(const std::string& text) {
  std::string t = Trim(text);
  // from_chars takes no leading '+' and never follows the locale's decimal separator.
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  if (t.empty()) return std::nullopt;
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

std::optional<bool> StringToBoolean(const std::string& text) {
  const std::string t = ToLower(Trim(text));
  if (t == "1" || t == "true" || t == "yes") return true;
  if (t == "0" || t == "false" || t == "no") return false;
  return std::nullopt;
}

int LeadingInt(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

double LeadingDouble(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  double v = 0.0;
  // On failure from_chars leaves v untouched, so the 0.0 set above is the result.
  std::from_chars(text.data() + i, text.data() + text.size(), v);
  return v;
}

}  // namespace support

}  // namespace pixolt
