/*
 * Stores a photograph's EXIF entries in an ini file beside its copy and reads single values back.
 * The writer splits each entry into key and value and puts them under kExifSection, where the
 * reader looks. Both ends must be given the same side path.
 */
#include "project/exif_side_file.h"

#include <filesystem>
#include <vector>

#include "support/exif_list.h"
#include "support/path_utils.h"
#include "support/profile.h"

namespace pixolt {

namespace project {

namespace {
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}
}  // namespace

std::optional<std::pair<std::string, std::string>> SplitExifEntry(const std::string& entry) {
  const auto colon = entry.find(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string key = Trim(entry.substr(0, colon));
  if (key.empty()) return std::nullopt;
  return std::make_pair(std::move(key), Trim(entry.substr(colon + 1)));
}

std::string ExifSideFilePath(const std::string& imagePath) {
  return support::ReplaceExtension(imagePath, "exif");
}

bool WriteExifSideFile(const std::string& sourcePath, const std::string& sidePath) {
  // Keys of an older photograph of the same title must not mix with this one's.
  std::error_code ec;
  // Runs before the EXIF is read, so a photograph without entries leaves no old file either. A
  // missing file is no error.
  std::filesystem::remove(sidePath, ec);
  std::vector<std::string> entries;
  if (!support::GetExifData(sourcePath, entries)) return false;
  const support::Profile file(sidePath);
  // One failed write makes the result false but does not stop the later entries; entries that
  // cannot be split are skipped without counting as failures.
  bool ok = true;
  for (const std::string& entry : entries) {
    if (auto pair = SplitExifEntry(entry))
      ok = file.WriteString(kExifSection, pair->first, pair->second) && ok;
  }
  return ok;
}

std::string ReadExifValue(const std::string& sidePath, const std::string& key) {
  return support::Profile(sidePath).GetString(kExifSection, key, "-");
}

}  // namespace project

}  // namespace pixolt
