/*
 * Gives the passport readers and writers bounded whole-file reading, atomic writing and simple
 * text splitting.
 */
#include "passport/passport_file.h"

#include <filesystem>
#include <fstream>

#include "support/atomic_file.h"

namespace pixolt {

namespace passport {

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t maxBytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (ec || size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // A failed open or a file that has become shorter ends here; an empty file gives an empty
  // string, not nothing.
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  return bytes;
}

bool WriteText(const std::string& path, const std::string& text) {
  return support::WriteTextFileAtomically(path, text);
}

std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  // After a last line without "\n" the rest becomes empty, so callers can loop until it is:
  // "a\r\nb" gives "a", then "b".
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::string Trim(std::string_view text) {
  const char* blanks = " \t\r";
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return std::string();
  const std::size_t end = text.find_last_not_of(blanks);
  return std::string(text.substr(begin, end - begin + 1));
}

}  // namespace passport

}  // namespace pixolt
