/*
 * Checks the os-release and meminfo parsers on fixed texts, then the live queries on the machine
 * running the tests, which must be Linux.
 */
#include "outside/tools/system_info.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, OsReleasePrettyNameOrNameAndVersion) {
  EXPECT_EQ(tools::PrettyNameFromOsRelease(
                "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // Without PRETTY_NAME the result is joined from NAME and VERSION, with the single quotes
  // removed.
  EXPECT_EQ(tools::PrettyNameFromOsRelease("NAME=Fedora\nVERSION='39 (Workstation)'\n"),
            "Fedora 39 (Workstation)");
  EXPECT_EQ(tools::PrettyNameFromOsRelease(""), "");
}

TEST(SystemInfo, MemoryInUseRoundsDownAndTotalRoundsUp) {
  // 2048 MB + 1 kB total, 1000 MB + 1 kB available: 1048 MB in use minus 0 kB.
  const auto info = tools::MemInfoFromText(
      "MemTotal:        2097153 kB\nMemFree:          10 kB\nMemAvailable:    1024001 kB\n");
  EXPECT_EQ(info.totalBytes, 2097153ULL * 1024);
  EXPECT_EQ(info.availableBytes, 1024001ULL * 1024);
  // 2097153 kB is 2048 MB and 1 kB, hence 2049; in use are 1073152 kB, exactly 1048 MB. MemFree
  // plays no part.
  EXPECT_EQ(tools::TotalMB(info), 2049);
  EXPECT_EQ(tools::UsedMB(info), 1048);
  EXPECT_EQ(tools::UsedMB(tools::MemInfo{1024, 4096}), 0);  // never negative
}

TEST(SystemInfo, ThisMachine) {
  EXPECT_NE(tools::GetOSInfo().find("Linux"), std::string::npos) << tools::GetOSInfo();
  const int total = tools::PhysicalMemoryTotalMB();
  const int used = tools::PhysicalMemoryUsedMB();
  EXPECT_GT(total, 0);
  EXPECT_GT(used, 0);
  EXPECT_LE(used, total);
  EXPECT_NE(tools::GetRAMInfo().find("Total: " + std::to_string(total) + " MB"), std::string::npos);
  // This is the test binary's own name, so renaming the build target breaks it.
  EXPECT_EQ(tools::ExecutableTitle(), "pixolt_tools_tests");
}

}  // namespace
