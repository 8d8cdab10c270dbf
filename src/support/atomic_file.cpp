#include "support/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

namespace pixolt {

namespace support {

namespace fs = std::filesystem;

std::string TempPathBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const fs::path path(target);
  const std::string name = "." + path.filename().string() + ".tmp" + std::to_string(::getpid()) + "_" +
                           std::to_string(counter.fetch_add(1));
  return (path.parent_path() / name).string();
}

bool ReplaceFileAtomically(const std::string& target, const std::function<bool(const std::string&)>& write) {
  if (target.empty()) return false;
  const std::string temp = TempPathBeside(target);
  std::error_code ec;
  if (!write(temp) || !fs::is_regular_file(temp, ec)) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  // Make the rename itself durable.
  const fs::path folder = fs::path(target).has_parent_path() ? fs::path(target).parent_path() : fs::path(".");
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

bool WriteTextFileAtomically(const std::string& target, const std::string& bytes) {
  return ReplaceFileAtomically(target, [&bytes](const std::string& temp) {
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Flushed and synced before the rename, so a crash leaves the old or the whole new file.
    const bool synced = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // fclose flushes; a full disk shows up here as well.
    const bool closed = std::fclose(file) == 0;
    return written && synced && closed;
  });
}

}  // namespace support

}  // namespace pixolt
