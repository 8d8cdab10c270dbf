/*
 * Takes paths apart and rebuilds them through std::filesystem, and checks or masks single file
 * names byte by byte. The path functions work on the text alone; the sub-folder search also reads
 * the disk. The name functions share one test for control characters, so a byte that bars a name
 * is the one shown as '?'.
 */
#include "support/path_utils.h"
#include "support/text_case.h"

#include <algorithm>
#include <filesystem>

namespace pixolt {

namespace fs = std::filesystem;

namespace support {

std::string FileTitle(const std::string& path) {
  // Only the last extension goes: "a/b.tar.gz" gives "b.tar".
  return fs::path(path).stem().string();
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return "";
  std::string s = parent.string();
  // The parent of "/x" is "/", which must not become "//".
  if (s.back() != '/') s += '/';
  return s;
}

std::string ExtensionOf(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

std::string ReplaceExtension(const std::string& path, const std::string& extension) {
  return fs::path(path).replace_extension(extension.empty() ? "" : "." + extension).string();
}

bool HasControlCharacters(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as below 0x20.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && !HasControlCharacters(name);
}

std::string PrintableName(const std::string& name) {
  std::string out = name.substr(0, 200);
  for (char& c : out)
    if (HasControlCharacters(std::string(1, c))) c = '?';
  return out;
}

std::string FindSubfolderNoCase(const std::string& folder, const std::string& name) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && EqualsNoCase(it->path().filename().string(), name))
      return it->path().string() + "/";
  }
  return {};
}

}  // namespace support

}  // namespace pixolt
