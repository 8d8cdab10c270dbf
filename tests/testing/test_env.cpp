/*
 * Gives tests temporary folders, whole-file reading and writing, environment variables that point
 * at fresh folders, and a limit on file size that lasts for a scope. The folder and limit classes
 * undo their effect in their destructors, whereas the environment stays as set until the next
 * reset.
 */
#include "testing/test_env.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace pixolt {

namespace fs = std::filesystem;

namespace test {

namespace {
fs::path MakeUniqueDir(const std::string& prefix) {
  std::random_device rd;
  std::mt19937_64 rng(rd());
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() / (prefix + std::to_string(rng() % 100000000ULL));
    std::error_code ec;
    // create_directory returns false without an error when the folder already exists, so a name
    // that is taken leads to another try and a folder is never shared.
    if (fs::create_directory(p, ec)) return p;
  }
  throw std::runtime_error("cannot create a temporary folder");
}
}  // namespace

TempDir::TempDir() : m_path(MakeUniqueDir("pixolt-test-")) {}

TempDir::~TempDir() {
  // With an error code the removal does not throw, which a destructor must not do.
  std::error_code ec;
  fs::remove_all(m_path, ec);
}

fs::path SharedDatasetsDir() {
  const char* env = std::getenv("PIXOLT_SHARED_DIR");
  // A variable that is set but empty counts as unset.
  fs::path shared = env && *env ? fs::path(env) : fs::path(PIXOLT_SHARED_DIR_DEFAULT);
  fs::path datasets = shared / "datasets";
  std::error_code ec;
  return fs::is_directory(datasets, ec) ? datasets : fs::path();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ResetIsolatedEnvironment() {
  // One root for each program, with numbered folders in it: the first call uses 0, the next 1, so
  // no call sees the files of an earlier one.
  static fs::path root = MakeUniqueDir("pixolt-env-");
  static int counter = 0;
  fs::path dir = root / std::to_string(counter++);
  fs::create_directories(dir / "data");
  fs::create_directories(dir / "config");
  setenv("PIXOLT_DATA_DIR", (dir / "data").c_str(), 1);
  setenv("PIXOLT_PROFILE", (dir / "config" / "pixolt.ini").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  // A key set in the user's shell must not influence the tests.
  unsetenv("PIXOLT_PASSPORT_KEY");
}

ScopedFileSizeLimit::ScopedFileSizeLimit(unsigned long long bytes) {
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  // Only the soft limit is changed. The hard limit stays, so the destructor can raise the soft one
  // again without privileges.
  m_previous = limit.rlim_cur;
  // Ignored before the limit drops, because the signal's default action ends the process.
  m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The limit goes back first, so the old handler returns only when the lowered limit is gone.
  limit.rlim_cur = m_previous;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, m_previousHandler);
}

}  // namespace test

}  // namespace pixolt
