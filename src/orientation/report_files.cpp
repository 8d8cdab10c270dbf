/*
 * Supplies three helpers that do not call one another; the only state that outlasts a call is a
 * "C" numeric locale, created once and reused.
 */
#include "orientation/report_files.h"

#include <locale.h>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

#include "project/pixolt_doc.h"
#include "support/path_utils.h"

namespace pixolt {

namespace orientation {

std::string CFormat(const char* format, ...) {
  static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
  // Switches the calling thread only, so the previous locale has to be put back before returning.
  const locale_t previous = uselocale(cLocale);
  va_list args;
  va_start(args, format);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    // One byte more for the terminating zero that vsnprintf writes; the second resize drops it.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  uselocale(previous);
  return text;
}

std::string ReportVersionText(const std::string& version) {
  std::string text = version;
  for (char& c : text)
    if (c == ',') c = '.';
  std::size_t dot = std::string::npos;
  // "1,6,1,0" has its dots at 1, 3 and 5, so five characters stay; with fewer than three dots the
  // whole text is returned.
  for (int k = 0; k < 3; ++k) {
    dot = text.find('.', dot == std::string::npos ? 0 : dot + 1);
    if (dot == std::string::npos) return text;
  }
  return text.substr(0, dot);
}

std::string BundleFolder(const CPixoltDoc& doc) {
  namespace fs = std::filesystem;
  const fs::path folder(doc.GetProjectFolder());
  if (std::string found = support::FindSubfolderNoCase(folder.string(), "Bundle"); !found.empty())
    return found;
  std::error_code ec;
  const fs::path created = folder / "Bundle";
  fs::create_directories(created, ec);
  // Tests the folder itself, as create_directories also returns false when it already exists.
  return fs::is_directory(created, ec) ? created.string() + "/" : std::string();
}

}  // namespace orientation

}  // namespace pixolt
