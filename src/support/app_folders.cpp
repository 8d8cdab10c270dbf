/*
 * Derives the application's folders from the environment on each call, so a changed variable takes
 * effect at once; the subfolders all build on AppDataFolder.
 */
#include "support/app_folders.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pixolt {

namespace fs = std::filesystem;

namespace support {

std::string AppDataFolder() {
  // An empty variable counts as unset. The override is taken as the data folder itself, without
  // "Lumo" appended.
  if (const char* d = std::getenv("PIXOLT_DATA_DIR"); d && *d) return fs::path(d).lexically_normal().string();
  fs::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = fs::path(h) / ".local" / "share";
  } else {
    base = fs::temp_directory_path();
  }
  // The data folder's historical name, kept so that existing archives are found.
  return (base / "Lumo").string();
}

std::string PassportArchivePath() {
  return (fs::path(AppDataFolder()) / "CameraPassports").string();
}

std::string GpuTestFolder() {
  return (fs::path(AppDataFolder()) / "TestGPU").string();
}

bool CreateAppFolders() {
  std::error_code ec;
  fs::create_directories(PassportArchivePath(), ec);
  // Success is judged by the folder's existence, so one already there counts.
  return fs::is_directory(PassportArchivePath(), ec);
}

}  // namespace support

}  // namespace pixolt
