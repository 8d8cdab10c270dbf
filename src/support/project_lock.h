#pragma once
// An advisory lock that keeps two programs from writing one project at once. The lock file
// ".<project file name>.lock" beside the project file holds "<process id> <host>" of the holder
// and is locked with flock(), so a holder that died (kill -9, a crash) leaves a stale file that
// the next program takes over. Documents of one process share the lock of a project.

#include <memory>
#include <string>

namespace pixolt {

class CProjectLock {
 public:
  // The lock of the project file `projectPath`, or null with the reason in `error` (naming the
  // holder when another program has the project open). A folder the program cannot write to
  // gives a lock that holds nothing: nobody can write the project through this program then.
  static std::unique_ptr<CProjectLock> Acquire(const std::string& projectPath, std::string& error);
  ~CProjectLock();
  CProjectLock(const CProjectLock&) = delete;
  CProjectLock& operator=(const CProjectLock&) = delete;

  // The lock file of a project file.
  static std::string LockPathFor(const std::string& projectPath);
  // True when the lock file was left by a program that is gone (found when it was taken).
  bool TookOverStaleLock() const { return m_bStale; }

 private:
  explicit CProjectLock(std::string lockPath) : m_strLockPath(std::move(lockPath)) {}
  std::string m_strLockPath;  // "" for a lock that holds nothing
  bool m_bStale = false;
};

}  // namespace pixolt
