/*
 * Turns a recipe into a text, hashes the text into a folder name and makes the block there once,
 * under a file lock shared by the test programs. The block is built in a partial folder through
 * the synthesiser and pixolt-cli, then renamed into place with recipe.txt inside as the sign that
 * it is complete. Each caller then gets its own copy of the project folder, while the photographs
 * and the passport stay in the cache and are shared.
 */
#include "testing/block_cache.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "synth/synth.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace test {

namespace fs = std::filesystem;

namespace {

// Everything that changes what the recipe makes, and the program that makes it: a rebuilt
// pixolt-cli (which also carries the synthesiser) makes its blocks anew.
std::string RecipeText(const BlockRecipe& r) {
  // The output folder is left out because Make replaces it, so two recipes that differ only there
  // share one block.
  const synth::Options& o = r.synth;
  std::ostringstream s;
  // Seventeen significant digits tell any two different doubles apart, so a tiny change of a
  // setting still changes the text.
  s.precision(17);
  s << synth::LayoutName(o.layout) << ' ' << o.images << ' ' << o.width << 'x' << o.height << ' ' << o.focalMm
    << ' ' << o.pixelSizeMm << ' ' << o.ppOffsetX << ' ' << o.ppOffsetY;
  for (double k : o.distortion) s << ' ' << k;
  for (double v : o.origin) s << ' ' << v;
  s << ' ' << o.noiseSigma << ' ' << o.seed << ' ' << o.supersampling << ' ' << o.jpegQuality << ' '
    << o.targetSize << ' ' << o.writeSurface << ' ' << o.maxSurfacePoints << " | " << r.name << ' '
    << r.bundle << ' ' << r.reconstructed;
  for (const std::string& a : r.reconstruct) s << ' ' << a;
  struct stat cli {};
  // Size and modification time stand for the program's contents. If stat fails, this part is
  // simply left out of the text.
  if (::stat(PIXOLT_CLI_PATH, &cli) == 0)
    s << " | " << cli.st_size << ' ' << cli.st_mtim.tv_sec << '.' << cli.st_mtim.tv_nsec;
  return s.str();
}

std::string Key(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  // The character is unsigned so that bytes above 127 are not sign-extended into the upper bits;
  // the product wraps modulo 2^64.
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  // Sixteen hex digits and the terminating zero.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016" PRIx64, h);
  return hex;
}

// Holds an exclusive lock on a file for its lifetime: one test program makes a block while the
// others that need it wait.
class FileLock {
 public:
  // The lock file is created if needed and never deleted here. O_CLOEXEC keeps the descriptor out
  // of the programs Make starts, which could otherwise hold the lock on after this object is gone.
  explicit FileLock(const fs::path& path) : m_fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
  }
  ~FileLock() {
    // Closing the only descriptor of this open file releases the lock.
    if (m_fd >= 0) ::close(m_fd);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd;
};

// Fails the running test with the step's output but does not throw, so the caller must return on
// false.
bool Succeeded(const CommandResult& r, const char* step) {
  EXPECT_EQ(r.exitCode, 0) << "making a cached block: " << step << " failed\n" << r.out << r.err;
  return r.exitCode == 0;
}

// Makes the recipe's block and project in `dir`; false (with the test failed) on any error.
bool Make(const BlockRecipe& recipe, const fs::path& dir) {
  synth::Options o = recipe.synth;
  o.outDir = (dir / "block").string();
  const synth::Result block = synth::Run(o);
  const fs::path passport = dir / "Synth Cam.cvc";
  fs::copy_file(block.passportPath, passport);
  const std::string project = (dir / recipe.name / (recipe.name + ".pxo")).string();
  // The project must exist before photographs are added, and bundling and reconstruction work on
  // the project with its photographs.
  if (!Succeeded(RunCli({"new", (dir / recipe.name).string(), "--passport", passport.string()}), "new"))
    return false;
  std::vector<std::string> args = {"add-images", project};
  std::ostringstream photos;
  for (const synth::ImageTruth& image : block.images) {
    args.push_back((dir / "block" / "images" / image.name).string());
    photos << image.name << '\n';
  }
  if (!Succeeded(RunCli(args), "add-images")) return false;
  if (recipe.bundle && !Succeeded(RunCli({"bundle", project}), "bundle")) return false;
  if (recipe.reconstructed) {
    args = {"--yes", "reconstruct", project};
    args.insert(args.end(), recipe.reconstruct.begin(), recipe.reconstruct.end());
    if (!Succeeded(RunCli(args), "reconstruct")) return false;
  }
  // Keeps the synthesiser's order of the names, one to a line, for later callers that find the
  // block ready and have no synthesis result.
  WriteFile(dir / "photos.txt", photos.str());
  return true;
}

}  // namespace

BlockCopy CopyOfBlock(const BlockRecipe& recipe, const fs::path& into) {
  const std::string text = RecipeText(recipe);
  const fs::path cache = fs::path(PIXOLT_TEST_CACHE_DIR) / "blocks";
  fs::create_directories(cache);
  const std::string key = Key(text);
  const fs::path dir = cache / key;
  {
    // Held from the check to the rename, so a waiting program finds the finished block when its
    // turn comes.
    const FileLock lock(cache / (key + ".lock"));
    EXPECT_TRUE(lock.Held()) << "cannot lock the test cache " << cache;
    // recipe.txt is written last, so its presence means that every step before it succeeded.
    if (!fs::exists(dir / "recipe.txt")) {
      // A half-made block of a program that died is made again.
      const fs::path partial = cache / (key + ".partial");
      fs::remove_all(partial);
      // The rename below cannot replace a folder that has something in it.
      fs::remove_all(dir);
      fs::create_directories(partial);
      // A failed making leaves only the partial folder, which the next caller removes; the empty
      // copy has an empty project path.
      if (!Make(recipe, partial)) return {};
      WriteFile(partial / "recipe.txt", text + '\n');
      // Both names lie in the same folder, so the block appears under its final name in one step.
      fs::rename(partial, dir);
    }
  }
  BlockCopy copy;
  copy.block = dir / "block";
  copy.passport = dir / "Synth Cam.cvc";
  copy.folder = into / recipe.name;
  copy.project = copy.folder / (recipe.name + ".pxo");
  // Copied after the lock is released: a finished block is not changed again under this key.
  fs::copy(dir / recipe.name, copy.folder, fs::copy_options::recursive);
  std::istringstream photos(ReadFile(dir / "photos.txt"));
  for (std::string name; std::getline(photos, name);)
    copy.photos.push_back((copy.block / "images" / name).string());
  return copy;
}

}  // namespace test

}  // namespace pixolt
