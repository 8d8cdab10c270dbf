#pragma once
// Helpers for tests: every test program runs with its own data folder and profile,
// so nothing a test does reaches the user's real settings or passport archive.

#include <filesystem>
#include <string>

namespace pixolt {

namespace test {

// A fresh empty folder, removed with everything in it at scope end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// The folder of the real photographs, or empty when it is not beside the checkout.
std::filesystem::path SharedDatasetsDir();

// Writes bytes to a file, creating folders as needed.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// A full disk for the writes of this process (and of the programs it starts) while it lives:
// files cannot grow beyond `bytes` (RLIMIT_FSIZE), and SIGXFSZ is ignored, so a write past the
// limit fails with EFBIG as one on a full disk fails with ENOSPC.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(unsigned long long bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  unsigned long long m_previous = 0;
  void (*m_previousHandler)(int) = nullptr;
};

// Points PIXOLT_DATA_DIR and PIXOLT_PROFILE at fresh folders (done once per program by the
// test main; call again to isolate one test from the others).
void ResetIsolatedEnvironment();

}  // namespace test

}  // namespace pixolt
