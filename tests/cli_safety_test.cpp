// A project survives what a hostile but realistic user does to it through the command line: a
// full disk, a second program, a moved copy, damaged engine files, odd names and bad photographs.
// Tests that need photographs work on their own copy of one synthesised, oriented block.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "passport/camera_passport.h"
#include "project/pixolt_image.h"
#include "support/project_lock.h"
#include "synth/options.h"
#include "testing/block_cache.h"
#include "testing/cli.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using pixolt::test::CommandResult;
using pixolt::test::Contains;
using pixolt::test::ReadFile;
using pixolt::test::RunCli;
using pixolt::test::TempDir;
using pixolt::test::WriteFile;

namespace {

class CliSafetyTest : public ::testing::Test {
 protected:
  // This test's copy of the block's project "Site", with every photograph added, and bundled
  // when asked.
  void CopyProject(bool bundled) {
    pixolt::test::ResetIsolatedEnvironment();
    test::BlockRecipe recipe;
    recipe.synth = synth::QuickOptions(synth::Layout::Nadir, "", 640, 480, 12);
    recipe.synth.seed = 11;
    recipe.bundle = bundled;
    const test::BlockCopy block = test::CopyOfBlock(recipe, dir.path());
    ASSERT_TRUE(fs::exists(project));
    photos = block.photos;
  }

  std::vector<std::string> photos;
  TempDir dir;
  const fs::path folder = dir / "Site";
  const std::string project = (dir / "Site" / "Site.pxo").string();
};

// A passport file of a small camera, for tests that need no photographs.
std::string SmallPassport(const fs::path& folder) {
  const fs::path path = folder / "cam.cvc";
  WriteFile(path, "v 103\ncamera name Cam\nw 640\nh 480\nps 0.008\nc 5.4\nppx 320\nppy 240\n");
  return path.string();
}

// A re-bundle on a full disk fails saying so and leaves the project, its result and its
// information as they were (it once reported success over a 0-byte projectInfo.ini).
TEST_F(CliSafetyTest, AFullDiskFailsTheReBundleAndKeepsTheProject) {
  CopyProject(true);
  std::map<std::string, std::string> before;
  for (const char* file : {"Site.pxo", "Site.bro", "Site.vtp"}) before[file] = ReadFile(folder / file);
  CommandResult r;
  {
    const test::ScopedFileSizeLimit full(2048);
    r = RunCli({"--yes", "bundle", project});
  }
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "the disk is full")) << r.out << r.err;
  EXPECT_FALSE(Contains(r.out, "ALL IMAGES ARE BUNDLED")) << r.out;
  for (const auto& [file, bytes] : before)
    EXPECT_TRUE(ReadFile(folder / file) == bytes) << file << " changed";
  // The information file is small enough to be rewritten (the open refreshes its counts); it
  // keeps its creation lines.
  EXPECT_TRUE(Contains(ReadFile(folder / "projectInfo.ini"), "Created with Pixolt ver."))
      << "projectInfo.ini";
  r = RunCli({"info", project});
  EXPECT_TRUE(Contains(r.out, "Images: 12 (12 bundled)")) << r.out;
}

// A project moved away from where its engine files were written (their older absolute form
// names a folder that is gone) still bundles from its own files.
TEST_F(CliSafetyTest, AMovedProjectBundlesFromItsOwnFiles) {
  CopyProject(true);
  std::string list = "12\n";
  const std::string iml = ReadFile(folder / "Site.iml");
  for (std::size_t start = iml.find('\n') + 1; start < iml.size();) {
    const std::size_t end = iml.find('\n', start);
    list += "/gone/away/Site/" + fs::path(iml.substr(start, end - start)).filename().string() + "\n";
    start = end + 1;
  }
  WriteFile(folder / "Site.iml", list);
  const CommandResult r = RunCli({"--yes", "bundle", project});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "  Bundled images: 12")) << r.out;
}

// Damaged engine files are rebuilt, not fatal: a match file that announces more matches than
// it holds, and a cut feature file.
TEST_F(CliSafetyTest, DamagedEngineFilesAreRebuilt) {
  CopyProject(true);
  WriteFile(folder / "Site.mtc", "0 1\n5\n1 2\n");
  const std::string copy =
      CPixoltImage::PathForTitle(folder.string() + "/", fs::path(photos[3]).stem().string());
  const std::string key = fs::path(copy).replace_extension("key").string();
  ASSERT_TRUE(fs::exists(key)) << key;
  fs::resize_file(key, fs::file_size(key) / 2);
  const CommandResult r = RunCli({"--yes", "bundle", project});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "  Bundled images: 12")) << r.out;
}

// A second program that would write the project is refused, naming the holder; once the
// holder is gone (even without letting go, as after kill -9) the project opens again.
TEST_F(CliSafetyTest, ASecondWriterIsRefusedNamingTheHolder) {
  CopyProject(false);
  {
    std::string error;
    const auto lock = CProjectLock::Acquire(project, error);
    ASSERT_NE(lock, nullptr) << error;
    const std::string holder = "is open in process " + std::to_string(::getpid()) + " on host ";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"add-images", project, photos[0]}, {"--yes", "bundle", project}}) {
      const CommandResult r = RunCli(args);
      EXPECT_EQ(r.exitCode, 1) << args[0];
      EXPECT_TRUE(Contains(r.err, holder)) << r.err;
    }
  }
  WriteFile(CProjectLock::LockPathFor(project), "999999999 gone\n");
  const CommandResult r = RunCli({"info", project});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(CProjectLock::LockPathFor(project)));
}

// Photographs that cannot be right are skipped with their reason and leave nothing behind;
// when nothing was imported the command fails. Leftovers of killed runs are removed on open.
TEST_F(CliSafetyTest, CutPhotographsAndFifosAreSkippedWithTheirReason) {
  CopyProject(false);
  const std::string photo = ReadFile(photos[0]);
  const fs::path cutHalf = dir / "cut_half.jpg", cutHead = dir / "cut_head.jpg", fifo = dir / "fifo.jpg";
  WriteFile(cutHalf, photo.substr(0, photo.size() / 2));
  WriteFile(cutHead, photo.substr(0, 2000));
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // What a killed import and a killed save leave; the next open clears it away.
  for (const char* leftover : {"orphan.tif", "orphan.exif", ".Site.pxo.tmp999999999_0"})
    WriteFile(folder / leftover, "x");
  WriteFile(folder / "mine.tif", "a file of the user's, without a side file");
  const CommandResult r = RunCli({"add-images", project, cutHalf.string(), cutHead.string(), fifo.string()});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "No image imported")) << r.err;
  EXPECT_TRUE(Contains(r.out, "0 images imported, 3 skipped; the project has 12 images")) << r.out;
  for (const fs::path& path : {cutHalf, cutHead, fifo}) {
    EXPECT_TRUE(Contains(r.out + r.err, "Image \"" + path.stem().string() + "\" skipped: ")) << path << "\n"
                                                                                             << r.out;
    for (const char* ext : {".tif", ".exif"})
      EXPECT_FALSE(fs::exists(folder / (path.stem().string() + ext))) << path.stem() << ext << " left behind";
  }
  EXPECT_TRUE(Contains(r.out + r.err, "not a regular file")) << r.out;
  for (const char* leftover : {"orphan.tif", "orphan.exif", ".Site.pxo.tmp999999999_0"})
    EXPECT_FALSE(fs::exists(folder / leftover)) << leftover;
  EXPECT_TRUE(fs::exists(folder / "mine.tif"));
}

// pixolt-cli with the project folder read-only: by its permissions, or for root (whom they do
// not stop) on a read-only bind mount in a mount namespace of its own. Nothing when neither can
// be had here.
std::optional<CommandResult> RunCliInReadOnlyFolder(const fs::path& folder,
                                                    const std::vector<std::string>& args) {
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    CommandResult r = RunCli(args);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    return r;
  }
  const std::string unshare = "/usr/bin/unshare";
  if (!fs::exists(unshare) || test::RunCommand({unshare, "-m", "true"}).exitCode != 0) return std::nullopt;
  std::vector<std::string> command = {
      unshare,
      "-m",
      "sh",
      "-c",
      "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" && exec \"$@\"",
      folder.string(),
      PIXOLT_CLI_PATH};
  command.insert(command.end(), args.begin(), args.end());
  return test::RunCommand(command);
}

// A project folder that cannot be written is named as the cause (a bundle there once gave
// "Cannot read image ..." for every photograph, then "Process canceled by user"), and nothing
// in it changes.
TEST_F(CliSafetyTest, AReadOnlyProjectFolderIsNamedAsTheCause) {
  CopyProject(true);
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--yes", "bundle", project}, "cannot be written to (read-only)"},
      {{"add-images", project, (dir / "extra.jpg").string()}, "could not be written into the project folder"},
  };
  fs::copy_file(photos[0], dir / "extra.jpg");  // a photograph the project does not have yet
  const std::string before = ReadFile(project);
  for (const auto& c : cases) {
    const std::optional<CommandResult> r = RunCliInReadOnlyFolder(folder, c.args);
    if (!r) GTEST_SKIP() << "no way to make a folder read-only for root here (unshare -m)";
    EXPECT_EQ(r->exitCode, 1) << c.args[1] << "\n" << r->out << r->err;
    EXPECT_TRUE(Contains(r->out + r->err, c.message)) << r->out << r->err;
    EXPECT_FALSE(Contains(r->out + r->err, "Cannot read image")) << r->out << r->err;
    EXPECT_FALSE(Contains(r->out + r->err, "canceled by user")) << r->out << r->err;
    EXPECT_EQ(ReadFile(project), before);
  }
}

// A passport enciphered with another key than the one in use names the key setting (it once
// said only "Unable to load camera passport!").
TEST(CliSafety, APassportOfAnotherKeyNamesTheKeySetting) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  const std::string path = (dir / "cam.cvcc").string();
  {
    ::setenv("PIXOLT_PASSPORT_KEY", "the key it was written with", 1);
    CCVCCameraPassport p;
    p.m_strCameraName = "Cam";
    p.m_nWidth = 640;
    p.m_nHeight = 480;
    p.m_dPixelSize = 0.008;
    p.m_dFocal = 5.4;
    p.m_dPPX = 320;
    p.m_dPPY = 240;
    ASSERT_TRUE(p.Save(path));
    ASSERT_NE(CCameraPassport::New(path), nullptr);  // it reads with its own key
  }
  ::setenv("PIXOLT_PASSPORT_KEY", "another key", 1);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"passport", "import", path},
                                               {"new", (dir / "Site").string(), "--passport", path}}) {
    const CommandResult r = RunCli(args);
    EXPECT_EQ(r.exitCode, 1) << args[1] << "\n" << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, "PIXOLT_PASSPORT_KEY")) << args[1] << "\n" << r.out << r.err;
  }
  ::unsetenv("PIXOLT_PASSPORT_KEY");
  EXPECT_FALSE(fs::exists(dir / "Site" / "Site.pxo"));
}

// A control character in a project name would cut the name short in the files listing it.
TEST(CliSafety, ControlCharactersInAProjectNameAreRefused) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  const std::string passport = SmallPassport(dir.path());
  for (const std::string& name : {std::string("Si\nte"), std::string("Tab\tbed")}) {
    const CommandResult r = RunCli({"--yes", "new", (dir / name).string(), "--passport", passport});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_TRUE(Contains(r.err, "Invalid project name")) << r.err;
    EXPECT_FALSE(fs::exists(dir / name));
  }
}

// `new` on a full disk fails and the profile keeps its values (it was once left at 0 bytes).
TEST(CliSafety, AFullDiskFailsNewAndKeepsTheProfile) {
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  ASSERT_EQ(RunCli({"new", (dir / "First").string(), "--passport", SmallPassport(dir.path())}).exitCode, 0);
  const std::string profile = std::getenv("PIXOLT_PROFILE");
  const std::string before = ReadFile(profile);
  ASSERT_FALSE(before.empty());
  CommandResult r;
  {
    const test::ScopedFileSizeLimit full(before.size() / 2);
    r = RunCli({"new", (dir / "Other").string(), "--passport", "cam.cvc"});
  }
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Contains(r.err, "the disk is full")) << r.err;
  EXPECT_EQ(ReadFile(profile), before);
}

// The command-line program reports a crash as the desktop program does.
TEST(CliSafety, ACrashLeavesAReport) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer takes the fatal signal before the reporter";
#endif
  pixolt::test::ResetIsolatedEnvironment();
  TempDir dir;
  // A long synthesis, hit by a segmentation fault from outside once it runs.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string out = (dir / "block").string();
    ::execl(PIXOLT_CLI_PATH, PIXOLT_CLI_PATH, "synth", out.c_str(), "--layout", "nadir", "--images", "200",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  const fs::path reports = fs::path(std::getenv("PIXOLT_DATA_DIR")) / "CrashReports";
  // The reporter is installed once the folders exist (the synthesis writes its first files later).
  for (int i = 0; i < 100 && !fs::exists(dir / "block"); ++i) ::usleep(50000);
  ::kill(pid, SIGSEGV);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0));
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(reports, ec), end; !ec && it != end; it.increment(ec))
    count += it->path().filename().string().rfind("crash-", 0) == 0 ? 1 : 0;
  EXPECT_EQ(count, 1u) << reports;
}

}  // namespace

}  // namespace pixolt
