#include "support/project_lock.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::TempDir;

namespace {

// A second program holding the lock until its stdin closes; its process id.
class OtherHolder {
 public:
  explicit OtherHolder(const std::string& project) {
    int ready[2], release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    m_pid = ::fork();
    if (m_pid == 0) {
      // Only the parent's end may keep the release pipe open, or the read below never ends.
      ::close(release[1]);
      ::close(ready[0]);
      std::string error;
      auto lock = CProjectLock::Acquire(project, error);
      const char ok = lock ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    m_release = release[1];
    char ok = '0';
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, '1');
    ::close(ready[0]);
  }
  ~OtherHolder() { Release(); }
  void Release() {
    if (m_release < 0) return;
    ::close(m_release);
    m_release = -1;
    ::waitpid(m_pid, nullptr, 0);
  }
  pid_t pid() const { return m_pid; }

 private:
  pid_t m_pid = -1;
  int m_release = -1;
};

}  // namespace

TEST(ProjectLockTest, ASecondProgramIsRefusedWithTheHolderNamed) {
  TempDir dir;
  const std::string project = (dir / "p.pxo").string();
  {
    OtherHolder other(project);
    std::string error;
    EXPECT_EQ(CProjectLock::Acquire(project, error), nullptr);
    EXPECT_NE(error.find("is open in process " + std::to_string(other.pid()) + " on host "),
              std::string::npos)
        << error;
    other.Release();
    auto lock = CProjectLock::Acquire(project, error);
    ASSERT_NE(lock, nullptr) << error;
    // Documents of one program share the lock; the file goes with the last of them.
    auto second = CProjectLock::Acquire(project, error);
    EXPECT_NE(second, nullptr);
    lock.reset();
    EXPECT_TRUE(fs::exists(CProjectLock::LockPathFor(project)));
    second.reset();
    EXPECT_FALSE(fs::exists(CProjectLock::LockPathFor(project)));
  }
}

TEST(ProjectLockTest, ALockFileOfAProgramThatDiedIsTakenOver) {
  TempDir dir;
  const std::string project = (dir / "p.pxo").string();
  // What kill -9 leaves: the file with its holder, nobody holding the flock.
  test::WriteFile(CProjectLock::LockPathFor(project), "999999999 elsewhere\n");
  std::string error;
  auto lock = CProjectLock::Acquire(project, error);
  ASSERT_NE(lock, nullptr) << error;
  EXPECT_TRUE(lock->TookOverStaleLock());
  EXPECT_EQ(test::ReadFile(CProjectLock::LockPathFor(project)).rfind(std::to_string(::getpid()) + " ", 0),
            0u);
}

}  // namespace pixolt
