#include "support/path_utils.h"

#include <algorithm>
#include <filesystem>

namespace pixolt {

namespace fs = std::filesystem;

namespace support {

std::string FileTitle(const std::string& path) {
  return fs::path(path).stem().string();
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = fs::path(path).parent_path();
  if (parent.empty()) return "";
  std::string s = parent.string();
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

}  // namespace support

}  // namespace pixolt
