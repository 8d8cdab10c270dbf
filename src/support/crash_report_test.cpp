/*
 * Proves crash reporting by letting forked children die of real faults and reading what they leave
 * behind. RunCrashingChild installs the reporting in the child and calls the given crash function;
 * the test then judges the wait status, finds the file through Reports and searches its text. The
 * remaining tests stay in the test process and check the text helpers, the exchange of signal
 * handlers and a failing installation. Reporting is state of the whole process, so the test that
 * installs it here also uninstalls it.
 */
#include "support/crash_report.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <stdexcept>

#include "support/profile_keys.h"
#include "testing/test_env.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// A real fault is the point: the sanitizers must not stop the write before the kernel does.
__attribute__((noinline, no_sanitize("address", "undefined"))) void CrashByNullWrite() {
  // The volatile target keeps the compiler from dropping the store. Address 0 is also what the
  // report must show as the fault address.
  volatile int* nowhere = nullptr;
  *nowhere = 42;
}

__attribute__((noinline)) void Throw() {
  throw std::runtime_error("uncaught");
}
// The test framework would catch the exception; a noexcept frame makes it reach std::terminate.
void CrashByUncaughtException() noexcept {  // NOLINT(bugprone-exception-escape): the point of the test
  Throw();
}

// Runs `crash` in a forked child with crash reporting installed into `folder`; returns the
// child's wait status.
int RunCrashingChild(const std::string& folder, void (*crash)()) {
  // The child works on a copy of the process, so handlers installed there do not reach the test
  // runner.
  const pid_t pid = fork();
  if (pid == 0) {
    // A core size limit of zero asks the kernel for no core file from a crash that is intended.
    struct rlimit noCore {
      0, 0
    };
    setrlimit(RLIMIT_CORE, &noCore);
    // The properties are gathered in the child, after the fork, so profile values must be written
    // before this function is called.
    support::CrashReportSetup setup = support::DefaultCrashReportSetup("1920x1080", "24");
    setup.folder = folder;
    std::string error;
    // _exit skips exit handlers and the flushing of output buffers copied from the parent. Codes 3
    // (not installed) and 4 (the crash function came back) are normal exits, so WIFSIGNALED is
    // false and the test prints the raw status: 768 or 1024 on Linux.
    if (!support::InstallCrashReporting(setup, error)) _exit(3);
    crash();
    _exit(4);
  }
  int status = 0;
  // Blocks until the child has ended, so a report is complete before it is read.
  waitpid(pid, &status, 0);
  return status;
}

// Lists whatever lies in the folder, in no particular order, and throws when the folder is
// missing. Callers that expect one report need a folder of their own.
std::vector<fs::path> Reports(const std::string& folder) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path());
  return found;
}

TEST(CrashReport, FileNameAndSubject) {
  // Single digits are padded (March gives "03", 9:05:01 gives "090501"), while the process number
  // is written as it is.
  EXPECT_EQ(support::CrashReportFileName(2024, 3, 7, 9, 5, 1, 4321), "crash-20240307-090501-4321.txt");
  EXPECT_EQ(support::CrashReportSubject("pixolt", "1.2.3"), "pixolt (ver. 1.2.3) Error report");
}

TEST(CrashReport, ExceptionTypeMeaningHasOneLinePerCrashKind) {
  const std::string& text = support::ExceptionTypeMeaning();
  std::vector<std::string> lines;
  size_t start = 0;
  // Ends at the last line break; the text behind it is added below. Twelve breaks thus make 13
  // lines, and a break at the very end would add an empty line and fail the count.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  ASSERT_EQ(lines.size(), 13u);
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].rfind(std::to_string(i) + " ", 0), 0u) << lines[i];
  EXPECT_EQ(lines.back().substr(lines.back().size() - 2), ".;");
}

TEST(CrashReport, SegmentationFaultWritesReportWithEveryPropertyAndStack) {
  pixolt::test::ResetIsolatedEnvironment();
  // Stored ahead of the fork, because the child reads the profile while it builds its setup.
  ASSERT_TRUE(support::WriteProfileValue(support::keys::kUserDataName, "Ada"));
  ASSERT_TRUE(support::WriteProfileValue(support::keys::kUserDataEMail, "ada@example.org"));
  pixolt::test::TempDir dir;
  // Not created here: the installation in the child has to make the folder.
  const std::string folder = (dir / "CrashReports").string();

  const int status = RunCrashingChild(folder, &CrashByNullWrite);
  // The handler hands the signal on: the child still dies of it.
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);

  const auto reports = Reports(folder);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(std::regex_match(reports[0].filename().string(), std::regex(R"(crash-\d{8}-\d{6}-\d+\.txt)")))
      << reports[0];
  const std::string report = pixolt::test::ReadFile(reports[0]);
  EXPECT_NE(report.find("Application: pixolt_support_tests\n"), std::string::npos);
  EXPECT_NE(report.find("Version: " PIXOLT_VERSION "\n"), std::string::npos);
  EXPECT_NE(report.find("Subject: pixolt_support_tests (ver. " PIXOLT_VERSION ") Error report\n"),
            std::string::npos);
  // One search text across three lines checks their order and that nothing stands between them.
  EXPECT_NE(report.find("Signal: 11 SIGSEGV\nCrash kind: 11\nFault address: 0x0000000000000000\n"),
            std::string::npos);
  EXPECT_NE(report.find("ExceptionTypeMeaning: 0 structured exception;\n  1 terminate call;\n"),
            std::string::npos);
  for (const char* name : {"OS_Info: ", "RAM_Info: ", "Graphic_Adapter_0: ", "User Data - Surname: ",
                           "User Data - company: ", "User Data - telephone: "})
    EXPECT_NE(report.find(std::string("\n") + name), std::string::npos) << name;
  EXPECT_NE(report.find("\nScreen_Pixel_Depth: 24\n"), std::string::npos);
  EXPECT_NE(report.find("\nScreen_Resolution: 1920x1080\n"), std::string::npos);
  EXPECT_NE(report.find("\nUser Data - Name: Ada\n"), std::string::npos);
  EXPECT_NE(report.find("\nUser Data - email: ada@example.org\n"), std::string::npos);
  const size_t stack = report.find("\nStack trace");
  ASSERT_NE(stack, std::string::npos);
  // The search starts at the stack heading, so the function name counts only inside the trace. It
  // relies on the function not being inlined.
  EXPECT_NE(report.find("CrashByNullWrite", stack), std::string::npos) << report.substr(stack);
}

TEST(CrashReport, UncaughtExceptionIsReportedAsTerminateCall) {
  pixolt::test::TempDir dir;
  const int status = RunCrashingChild(dir.str(), &CrashByUncaughtException);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const auto reports = Reports(dir.str());
  ASSERT_EQ(reports.size(), 1u);
  const std::string report = pixolt::test::ReadFile(reports[0]);
  // std::terminate ends in abort, hence signal 6, and kind 1 is the "terminate call" line of
  // ExceptionTypeMeaning. A plain abort would raise the same signal, so the kind is what tells the
  // two apart.
  EXPECT_NE(report.find("Signal: 6 SIGABRT\nCrash kind: 1\n"), std::string::npos) << report;
}

// Does nothing; only its address matters, as a mark to recognise the handler by.
void SomeoneElsesHandler(int) {}

TEST(CrashReport, UninstallRestoresThePreviousHandlers) {
  pixolt::test::TempDir dir;
  struct sigaction mine {
  }, before{}, during{}, after{};
  mine.sa_handler = &SomeoneElsesHandler;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGFPE, &mine, &before), 0);

  support::CrashReportSetup setup;
  setup.appName = "app";
  setup.version = "1";
  setup.folder = (dir / "reports").string();
  std::string error;
  ASSERT_TRUE(support::InstallCrashReporting(setup, error)) << error;
  EXPECT_TRUE(fs::is_directory(setup.folder));
  EXPECT_FALSE(support::InstallCrashReporting(setup, error));  // once only
  // A null new action only queries the handler in force.
  sigaction(SIGFPE, nullptr, &during);
  EXPECT_NE(during.sa_handler, &SomeoneElsesHandler);

  support::UninstallCrashReporting();
  EXPECT_FALSE(support::IsCrashReportingInstalled());
  sigaction(SIGFPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, &SomeoneElsesHandler);
  // Gives SIGFPE back the action it had before the test, so that later tests in this process start
  // unchanged.
  sigaction(SIGFPE, &before, nullptr);
}

TEST(CrashReport, FolderThatCannotBeCreatedFailsWithReason) {
  pixolt::test::TempDir dir;
  // A plain file stands where a parent folder is needed, so creation fails whatever rights the
  // user has.
  pixolt::test::WriteFile(dir / "file", "x");
  support::CrashReportSetup setup;
  setup.folder = (dir / "file" / "reports").string();
  std::string error;
  EXPECT_FALSE(support::InstallCrashReporting(setup, error));
  EXPECT_NE(error.find(setup.folder), std::string::npos);
  EXPECT_FALSE(support::IsCrashReportingInstalled());
}

}  // namespace

}  // namespace pixolt
