/*
 * Holds a project for this process through flock() on a lock file, with a table of held locks by
 * lock path. The first Acquire of a path opens, locks and fills the file; later ones only raise
 * the user count, and the last destructor removes the file and the entry. One mutex covers the
 * table and the file steps, so threads of this process cannot take and release a lock at the same
 * time.
 */
#include "support/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// One locked file of this process. The flock belongs to this open descriptor, and a second open
// and flock of the file would be refused even here, hence the count of CProjectLock objects
// sharing it.
struct Held {
  int fd = -1;
  int users = 0;
};

std::mutex g_mutex;
std::map<std::string, Held>& HeldLocks() {
  static std::map<std::string, Held> locks;
  return locks;
}

std::string HostName() {
  // Zeroed and filled to one byte less than its size, so the name ends in a NUL even when it was
  // cut.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

std::string ReadHolder(int fd) {
  char text[512] = {};
  const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return std::string();
  std::string holder(text, std::size_t(n));
  while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r')) holder.pop_back();
  for (char& c : holder)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return holder;
}

// "process 123 on host name" from "123 name".
std::string DescribeHolder(const std::string& content) {
  const auto blank = content.find(' ');
  if (content.empty() || blank == std::string::npos) return "another program";
  return "process " + content.substr(0, blank) + " on host " + content.substr(blank + 1);
}

// True when the path still names the open file, judged by device and inode; false as well when the
// path is gone.
bool SameFile(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

std::string CProjectLock::LockPathFor(const std::string& projectPath) {
  // The result is also the table key, so different spellings must meet: "/w/a/../p.pxo" and
  // "/w/p.pxo" both give "/w/.p.pxo.lock".
  const fs::path path = fs::absolute(projectPath).lexically_normal();
  return (path.parent_path() / ("." + path.filename().string() + ".lock")).string();
}

std::unique_ptr<CProjectLock> CProjectLock::Acquire(const std::string& projectPath, std::string& error) {
  const std::string lockPath = LockPathFor(projectPath);
  std::lock_guard<std::mutex> guard(g_mutex);
  auto& locks = HeldLocks();
  if (auto it = locks.find(lockPath); it != locks.end()) {
    ++it->second.users;
    return std::unique_ptr<CProjectLock>(new CProjectLock(lockPath));
  }
  // A file removed by a holder that was letting go between our open and flock is opened again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      // The empty path keeps this lock out of the table, and the destructor returns at once for
      // it.
      if (errno == EACCES || errno == EROFS) return std::unique_ptr<CProjectLock>(new CProjectLock(""));
      error =
          "Unable to lock the project: cannot create \"" + lockPath + "\" (" + std::strerror(errno) + ").";
      return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, since the read and the close may change errno.
      const int reason = errno;
      const std::string holder = ReadHolder(fd);
      ::close(fd);
      if (reason == EWOULDBLOCK) {
        error = "The project \"" + projectPath + "\" is open in " + DescribeHolder(holder) +
                ". Close it there first (lock file \"" + lockPath + "\").";
      } else {
        error = "Unable to lock the project \"" + projectPath + "\" (" + std::strerror(reason) + ").";
      }
      return nullptr;
    }
    // A lock on an unlinked file would keep nobody out, as the next program creates a new file
    // under the same name.
    if (!SameFile(fd, lockPath)) {
      ::close(fd);
      continue;
    }
    std::unique_ptr<CProjectLock> lock(new CProjectLock(lockPath));
    // Must be read before the file is cut to zero. A normal release removes the file, so text in
    // it comes from a holder that never got that far.
    lock->m_bStale = !ReadHolder(fd).empty();
    const std::string content = std::to_string(::getpid()) + " " + HostName() + "\n";
    // The holder's name only serves the message of a refused program; the lock is the flock.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, content.data(), content.size(), 0) > 0) ::fsync(fd);
    locks[lockPath] = Held{fd, 1};
    return lock;
  }
  error = "Unable to lock the project \"" + projectPath + "\": its lock file keeps changing.";
  return nullptr;
}

CProjectLock::~CProjectLock() {
  if (m_strLockPath.empty()) return;
  std::lock_guard<std::mutex> guard(g_mutex);
  auto& locks = HeldLocks();
  auto it = locks.find(m_strLockPath);
  if (it == locks.end() || --it->second.users > 0) return;
  // Removed while still locked, so that no other program locks a file that is going away.
  ::unlink(m_strLockPath.c_str());
  ::close(it->second.fd);
  locks.erase(it);
}

}  // namespace pixolt
