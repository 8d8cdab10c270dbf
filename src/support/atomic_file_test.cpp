#include "support/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "support/profile.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::ReadFile;
using pixolt::test::TempDir;
using pixolt::test::WriteFile;

namespace {

std::size_t FileCount(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

}  // namespace

// On a full disk every writer fails, says so, and leaves the earlier file and no temporary one.
TEST(AtomicFileTest, AFullDiskKeepsTheOldFileAndSaysSo) {
  TempDir dir;
  const std::string big(64 * 1024, 'x');
  const struct {
    const char* name;
    std::string old;
    std::function<bool(const std::string&)> write;
  } writers[] = {
      {"text", "old text",
       [&](const std::string& path) { return support::WriteTextFileAtomically(path, big); }},
      // SimpleIni's own writer ignores failed writes: this once left a 0-byte profile.
      {"profile", "[Passport]\nKey=secret\n",
       [&](const std::string& path) { return support::Profile(path).WriteString("Big", "value", big); }},
      {"stdio", "old",
       [&](const std::string& path) {
         return support::ReplaceFileAtomically(path, [&](const std::string& temp) {
           std::FILE* f = std::fopen(temp.c_str(), "wb");
           if (!f) return false;
           // Small writes stay in the stdio buffer: only the flush or close can notice.
           const bool written = std::fwrite(big.data(), 1, big.size(), f) == big.size();
           return support::CloseSynced(f) && written;
         });
       }},
  };
  for (const auto& w : writers) {
    const fs::path path = dir / (std::string(w.name) + ".ini");
    WriteFile(path, w.old);
    bool written = true;
    {
      const test::ScopedFileSizeLimit full(4096);
      written = w.write(path.string());
    }
    EXPECT_FALSE(written) << w.name;
    EXPECT_TRUE(support::LastWriteWasDiskFull()) << w.name;
    EXPECT_EQ(support::WriteFailureText("f"), "Unable to write \"f\": the disk is full.") << w.name;
    EXPECT_EQ(ReadFile(path), w.old) << w.name;
    EXPECT_TRUE(w.write(path.string())) << w.name << " once there is room again";
    EXPECT_EQ(support::LastWriteFailure(), "") << w.name;
  }
  EXPECT_EQ(FileCount(dir.path()), 3u) << "temporary files left behind";
}

TEST(AtomicFileTest, StaleTemporaryFilesOfDeadProcessesAreRemoved) {
  TempDir dir;
  // A process id far beyond pid_max belongs to no running process.
  const std::string dead = ".p.pxo.tmp999999999_0";
  const std::string mine = fs::path(support::TempPathBeside((dir / "p.pxo").string())).filename().string();
  // A killed writer not yet collected by its parent: a zombie, whose save is over.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  const std::string zombie = ".p.pxo.tmp" + std::to_string(child) + "_0";
  for (int i = 0;
       i < 500 && ReadFile("/proc/" + std::to_string(child) + "/stat").find(") Z ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (const std::string& name : {dead, mine, zombie, std::string(".p.pxo.tmpx_1"), std::string("p.pxo")})
    WriteFile(dir / name, "x");
  EXPECT_TRUE(support::IsTempFileName(dead));
  EXPECT_TRUE(support::IsTempFileName(mine));
  EXPECT_FALSE(support::IsTempFileName("p.pxo"));
  EXPECT_EQ(support::RemoveStaleTempFiles(dir.str()), 2);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(fs::exists(dir / dead));
  EXPECT_FALSE(fs::exists(dir / zombie));
  EXPECT_TRUE(fs::exists(dir / mine)) << "a save of a running process is left alone";
  EXPECT_TRUE(fs::exists(dir / ".p.pxo.tmpx_1"));
}

}  // namespace pixolt
