// pixolt-cli under mpirun with three ranks on this machine (loopback only): the files of a
// one-process run, a rank that dies, Ctrl+C on mpirun, in bundle and in the dense stage.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include <opencv2/imgcodecs.hpp>

#include "support/atomic_file.h"
#include "synth/options.h"
#include "testing/block_cache.h"
#include "testing/cli.h"
#include "testing/run_command.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;
using test::CommandResult;
using test::Contains;

namespace {

enum class Made { Imported, Bundled, Reconstructed };

// The block with its images imported, bundled or also reconstructed by one process.
test::BlockRecipe Recipe(Made made) {
  test::BlockRecipe recipe;
  recipe.synth = synth::QuickOptions(synth::Layout::Nadir, "", 640, 480, 12);
  recipe.synth.seed = 11;
  recipe.bundle = made != Made::Imported;
  recipe.reconstructed = made == Made::Reconstructed;
  recipe.reconstruct = {"--step", "10"};
  return recipe;
}

// mpirun with three ranks of pixolt-cli `args`, on the loopback interface; `extra` are mpirun's
// own options.
std::vector<std::string> MpirunArgs(const std::vector<std::string>& args,
                                    std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {PIXOLT_MPIEXEC, "-n", "3", "--oversubscribe"};
  // A job that hangs fails its test after two minutes instead of holding the suite.
  argv.insert(argv.end(), {"--timeout", "120"});
  argv.insert(argv.end(), {"--mca", "btl_tcp_if_include", "lo", "--mca", "oob_tcp_if_include", "lo"});
  // CI runs as root, which mpirun refuses unless told.
  if (::geteuid() == 0) argv.push_back("--allow-run-as-root");
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(PIXOLT_CLI_PATH);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The files of a project folder with their bytes; the log and the project information (paths and
// times of this run) are left out.
std::map<std::string, std::string> Results(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (!entry.is_regular_file() || name == "Site.log" || name == "projectInfo.ini" || name[0] == '.')
      continue;
    files[name] = test::ReadFile(entry.path());
  }
  return files;
}

void ExpectSameFiles(const std::map<std::string, std::string>& expected,
                     const std::map<std::string, std::string>& actual) {
  for (const auto& [name, bytes] : expected) {
    const auto it = actual.find(name);
    if (it == actual.end())
      ADD_FAILURE() << name << " missing";
    else
      EXPECT_TRUE(it->second == bytes) << name << " differs";
  }
  for (const auto& [name, bytes] : actual)
    if (expected.count(name) == 0) ADD_FAILURE() << name << " not expected";
}

// The temporary files of saves under `folder`, by their paths in it.
std::string TempFiles(const fs::path& folder) {
  std::string found;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (support::IsTempFileName(entry.path().filename().string()))
      found += fs::relative(entry.path(), folder).string() + " ";
  return found;
}

// A dense run stopped halfway left only whole files: every model is the one-process model of its
// name (they are written in pair order, each whole), every coverage mask a whole bitmap of the
// grid, and the target model the one before the run. Saves cut short may leave their temporary
// files, which the next open removes.
void ExpectOnlyWholeDenseFiles(const fs::path& folder, const std::map<std::string, std::string>& expected) {
  for (const char* sub : {"models", "masks"}) {
    if (!fs::exists(folder / sub)) continue;
    for (const auto& entry : fs::directory_iterator(folder / sub)) {
      const std::string file = entry.path().filename().string();
      if (support::IsTempFileName(file)) continue;
      const std::string name = std::string(sub) + "/" + file;
      if (std::string(sub) == "masks") {
        const cv::Mat mask = cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE);
        EXPECT_EQ(mask.cols, 64) << name;
        EXPECT_EQ(mask.rows, 48) << name;
      } else {
        const auto it = expected.find(name);
        EXPECT_TRUE(it != expected.end() && it->second == test::ReadFile(entry.path())) << name;
      }
    }
  }
  EXPECT_TRUE(test::ReadFile(folder / "Site_target.vtp") == expected.at("Site_target.vtp"));
}

// Processes whose command line names `part` (the ranks of a job on this machine).
int ProcessesNaming(const std::string& part) {
  int found = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (entry.path().filename() != std::to_string(::getpid()) && line.find(part) != std::string::npos)
      ++found;
  }
  return found;
}

// Starts `args` (its output to /dev/null), sends it SIGINT once `ready` holds (or after a minute)
// and waits for it to end; false when it ended with success.
bool InterruptedWhen(const std::vector<std::string>& args, const std::function<bool()>& ready) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << args[0];
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ready() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class ClusterRun : public ::testing::Test {
 protected:
  void SetUp() override {
    const test::BlockCopy one = Copy("one", Made::Bundled);
    ASSERT_FALSE(one.project.empty());
    m_expected = Results(one.folder);
  }
  // A fresh copy of the block in a folder of its own.
  test::BlockCopy Copy(const std::string& name, Made made = Made::Imported) {
    // A block made here imports its passport into the archive: each in a fresh one.
    test::ResetIsolatedEnvironment();
    fs::create_directories(m_dir / name);
    return test::CopyOfBlock(Recipe(made), m_dir / name);
  }
  // After a run that stopped: the project opens, a plain run of `args` completes and leaves no
  // temporary file (not even those a save cut short by the kill of its process leaves in the
  // project's folders), and the files are `expected`.
  void ExpectRunsAgain(const test::BlockCopy& block, const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& expected) {
    for (const char* leftover : {"masks/.img_0000.bmp.tmp999999999_0", "bundle/.Site.eo.tmp999999999_0"})
      if (fs::exists((block.folder / leftover).parent_path())) test::WriteFile(block.folder / leftover, "x");
    CommandResult r = test::RunCli({"info", block.project.string()});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    r = test::RunCli(args);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(TempFiles(block.folder), "");
    ExpectSameFiles(expected, Results(block.folder));
  }
  test::TempDir m_dir;
  std::map<std::string, std::string> m_expected;
};

}  // namespace

TEST_F(ClusterRun, ThreeRanksWriteTheFilesOfOneProcessAndOnlyRankZeroReports) {
  const test::BlockCopy block = Copy("mpi");
  const CommandResult r = test::RunCommand(MpirunArgs({"bundle", block.project.string()}));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // Features, matches, bundle and project files: byte for byte those of one process.
  ExpectSameFiles(m_expected, Results(block.folder));
  for (const char* line : {"Finding the features of 12 images on ranks 1-2 (3 in the job)",
                           "Images per rank: rank 1: ", "Match blocks per rank: rank 1: "})
    EXPECT_TRUE(Contains(r.out, line)) << line << "\n" << r.out;
  EXPECT_EQ(r.out.find("Short report:"), r.out.rfind("Short report:")) << r.out;
  EXPECT_TRUE(Contains(test::ReadFile(block.folder / "Site.log"), "Images per rank: "));
}

TEST_F(ClusterRun, ThreeRanksReconstructTheModelsMasksAndCloudOfOneProcess) {
  const test::BlockCopy one = Copy("dense-one", Made::Reconstructed);
  const test::BlockCopy block = Copy("dense-mpi", Made::Bundled);
  ASSERT_FALSE(one.project.empty());
  const CommandResult r =
      test::RunCommand(MpirunArgs({"--yes", "reconstruct", block.project.string(), "--step", "10"}));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Dense pairs on 2 ranks (3 in the job)")) << r.out;
  EXPECT_TRUE(Contains(r.out, "on rank 1 - ")) << r.out;
  const auto expected = Results(one.folder);
  EXPECT_TRUE(expected.count("Site_target.vtp"));
  ExpectSameFiles(expected, Results(block.folder));
}

TEST_F(ClusterRun, ARankThatDiesEndsTheRunAndTheProjectRunsAgain) {
  const test::BlockCopy block = Copy("mpi");
  // Rank 2 ends itself after its first image; mpirun then ends the job.
  const CommandResult r =
      test::RunCommand(MpirunArgs({"bundle", block.project.string()}, {"-x", "PIXOLT_TEST_FAIL_RANK=2"}));
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.err, "the MPI job is being ended (a rank stopped")) << r.err;
  EXPECT_EQ(ProcessesNaming(block.project.string()), 0);
  ExpectRunsAgain(block, {"bundle", block.project.string()}, m_expected);
}

TEST_F(ClusterRun, WithRecoveryTheOtherRanksTakeTheItemsOfTheRankThatFellSilent) {
  const test::BlockCopy block = Copy("mpi");
  // mpirun keeps the job when a rank dies: rank 0 gives it up when it stops beating.
  const CommandResult r = test::RunCommand(
      MpirunArgs({"bundle", block.project.string()},
                 {"--enable-recovery", "-x", "PIXOLT_TEST_FAIL_RANK=2", "-x", "PIXOLT_RANK_TIMEOUT=2"}));
  // The bundle is done; the job then ends without waiting for the lost rank.
  EXPECT_TRUE(Contains(r.out, "Short report:")) << r.out << r.err;
  EXPECT_TRUE(Contains(r.out, "Cluster run: Rank 2 sent nothing for 2 s while working on an item")) << r.out;
  EXPECT_TRUE(Contains(r.err, "not every rank answered to the end; the MPI job is ended")) << r.err;
  EXPECT_EQ(ProcessesNaming(block.project.string()), 0);
  ExpectSameFiles(m_expected, Results(block.folder));
}

TEST_F(ClusterRun, CtrlCOnMpirunEndsEveryRankAndTheProjectRunsAgain) {
  const test::BlockCopy block = Copy("mpi");
  // Interrupted once the ranks are at work: the first feature file is written.
  EXPECT_TRUE(InterruptedWhen(MpirunArgs({"bundle", block.project.string()}),
                              [&] { return fs::exists(block.folder / "img_0000.key"); }));
  EXPECT_EQ(ProcessesNaming(block.project.string()), 0);
  // On a loaded machine the interrupt may come as the bundle is being saved: asked again, it runs.
  ExpectRunsAgain(block, {"--yes", "bundle", block.project.string()}, m_expected);
}

// The dense stage stopped halfway: a reconstructed block reconstructed again (its models and
// masks made anew, its target model replaced at the end).
TEST_F(ClusterRun, ARankThatDiesInTheDensePairsEndsTheRunWithWholeFilesAndTheProjectRunsAgain) {
  const auto expected = Results(Copy("dense-one", Made::Reconstructed).folder);
  const test::BlockCopy block = Copy("dense-mpi", Made::Reconstructed);
  const std::vector<std::string> args = {"--yes", "reconstruct", block.project.string(), "--step", "10"};
  // Rank 2 ends itself after its third pair, once rank 0 has written models.
  const CommandResult r = test::RunCommand(MpirunArgs(args, {"-x", "PIXOLT_TEST_FAIL_RANK=2:3"}));
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_TRUE(Contains(r.err, "the MPI job is being ended (a rank stopped")) << r.err;
  EXPECT_FALSE(Contains(r.out, "Short report:")) << r.out;
  EXPECT_EQ(ProcessesNaming(block.project.string()), 0);
  ExpectOnlyWholeDenseFiles(block.folder, expected);
  ExpectRunsAgain(block, args, expected);
}

TEST_F(ClusterRun, CtrlCOnMpirunInTheDensePairsLeavesWholeFilesAndTheProjectRunsAgain) {
  const auto expected = Results(Copy("dense-one", Made::Reconstructed).folder);
  const test::BlockCopy block = Copy("dense-mpi", Made::Reconstructed);
  const std::vector<std::string> args = {"--yes", "reconstruct", block.project.string(), "--step", "10"};
  // Interrupted once rank 0 has taken in a pair of this run (its line in the log).
  EXPECT_TRUE(InterruptedWhen(MpirunArgs(args), [&] {
    return Contains(test::ReadFile(block.folder / "Site.log"), "stereo of the pair with");
  }));
  EXPECT_EQ(ProcessesNaming(block.project.string()), 0);
  ExpectOnlyWholeDenseFiles(block.folder, expected);
  ExpectRunsAgain(block, args, expected);
}

}  // namespace pixolt
