#include "support/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace pixolt {

namespace support {

namespace fs = std::filesystem;

namespace {

thread_local int t_lastError = 0;

constexpr const char* kTempMarker = ".tmp";

bool IsDiskFull(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

// The process id in a temporary name, or -1 when the name is not one of ours.
long TempFileOwner(const std::string& name) {
  if (name.size() < 2 || name[0] != '.') return -1;
  const auto marker = name.rfind(kTempMarker);
  if (marker == std::string::npos || marker < 2) return -1;
  const std::string rest = name.substr(marker + std::strlen(kTempMarker));
  const auto bar = rest.find('_');
  if (bar == std::string::npos || bar == 0 || bar + 1 >= rest.size()) return -1;
  for (std::size_t i = 0; i < rest.size(); ++i)
    if (i != bar && (rest[i] < '0' || rest[i] > '9')) return -1;
  return std::stol(rest.substr(0, bar));
}

// A process that can still finish a save: it exists and has not ended. A killed process stays a
// zombie until its parent (or, once that has gone too, init) collects it; its saves are over.
bool StillRunning(long pid) {
  if (::kill(pid_t(pid), 0) != 0 && errno != EPERM) return false;
  std::FILE* stat = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!stat) return true;
  char state = 0;
  // "pid (command) state ...": the command may hold blanks and parentheses, the state follows
  // the last ')'.
  char buffer[512];
  const std::size_t n = std::fread(buffer, 1, sizeof(buffer) - 1, stat);
  std::fclose(stat);
  buffer[n] = 0;
  if (const char* close = std::strrchr(buffer, ')'); close && close[1] == ' ') state = close[2];
  return state != 'Z' && state != 'X';
}

}  // namespace

std::string TempPathBeside(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  const fs::path path(target);
  const std::string name = "." + path.filename().string() + kTempMarker + std::to_string(::getpid()) + "_" +
                           std::to_string(counter.fetch_add(1));
  return (path.parent_path() / name).string();
}

bool IsTempFileName(const std::string& fileName) {
  return TempFileOwner(fileName) >= 0;
}

int RemoveStaleTempFiles(const std::string& folder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = TempFileOwner(it->path().filename().string());
    if (pid < 0 || !it->is_regular_file(ec)) continue;
    // A save of a running process (this one included) is still under way.
    if (pid == ::getpid() || StillRunning(pid)) continue;
    std::error_code rm;
    if (fs::remove(it->path(), rm)) ++removed;
  }
  return removed;
}

void NoteWriteFailure(int error) {
  t_lastError = error != 0 ? error : EIO;
}

std::string LastWriteFailure() {
  if (t_lastError == 0) return std::string();
  if (IsDiskFull(t_lastError)) return "the disk is full";
  return std::strerror(t_lastError);
}

bool LastWriteWasDiskFull() {
  return IsDiskFull(t_lastError);
}

std::string WriteFailureText(const std::string& path) {
  const std::string reason = LastWriteFailure();
  return "Unable to write \"" + path + "\"" + (reason.empty() ? std::string() : ": " + reason) + ".";
}

bool CloseSynced(std::FILE* file) {
  if (!file) return false;
  int error = 0;
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0) error = errno;
  // fclose flushes as well; a full disk shows up here too.
  if (std::fclose(file) != 0 && error == 0) error = errno;
  if (error != 0) NoteWriteFailure(error);
  return error == 0;
}

bool ReplaceFileAtomically(const std::string& target, const std::function<bool(const std::string&)>& write) {
  if (target.empty()) return false;
  const std::string temp = TempPathBeside(target);
  std::error_code ec;
  t_lastError = 0;
  errno = 0;
  const bool written = write(temp);
  const int writeError = errno;
  if (!written || !fs::is_regular_file(temp, ec)) {
    // stdio and the file system calls leave the reason in errno unless CloseSynced kept it.
    if (t_lastError == 0) NoteWriteFailure(writeError);
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, target, ec);
  if (ec) {
    NoteWriteFailure(ec.value());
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
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const int error = errno;
    // Flushed and synced before the rename, so a crash leaves the old or the whole new file.
    const bool closed = CloseSynced(file);
    if (!written) errno = error;
    return written && closed;
  });
}

}  // namespace support

}  // namespace pixolt
