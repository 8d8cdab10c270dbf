/*
 * Checks the text parsers on fixed samples and the live queries against each other, since the
 * running machine's values are not known beforehand. The parsers take plain strings, so the first
 * two tests need no system files, while the last one reads the real machine and expects Linux and
 * a test binary of a fixed name.
 */
#include "support/system_info.h"

#include <gtest/gtest.h>

namespace pixolt {

namespace {

TEST(SystemInfo, OsReleasePrettyNameOrNameAndVersion) {
  EXPECT_EQ(support::PrettyNameFromOsRelease(
                "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
            "Debian GNU/Linux 12 (bookworm)");
  // Without PRETTY_NAME the name and version are joined by a blank, and single quotes are stripped
  // too.
  EXPECT_EQ(support::PrettyNameFromOsRelease("NAME=Fedora\nVERSION='39 (Workstation)'\n"),
            "Fedora 39 (Workstation)");
  EXPECT_EQ(support::PrettyNameFromOsRelease(""), "");
}

TEST(SystemInfo, MemoryInUseRoundsDownAndTotalRoundsUp) {
  // 2048 MB + 1 kB total, 1000 MB + 1 kB available: 1048 MB in use minus 0 kB.
  const auto info = support::MemInfoFromText(
      "MemTotal:        2097153 kB\nMemFree:          10 kB\nMemAvailable:    1024001 kB\n");
  EXPECT_EQ(info.totalBytes, 2097153ULL * 1024);
  EXPECT_EQ(info.availableBytes, 1024001ULL * 1024);
  // 2097153 kB is 2048 MB and 1 kB, which rounds up to 2049.
  EXPECT_EQ(support::TotalMB(info), 2049);
  EXPECT_EQ(support::UsedMB(info), 1048);
  EXPECT_EQ(support::UsedMB(support::MemInfo{1024, 4096}), 0);  // never negative
}

TEST(SystemInfo, ThisMachine) {
  EXPECT_NE(support::GetOSInfo().find("Linux"), std::string::npos) << support::GetOSInfo();
  const int total = support::PhysicalMemoryTotalMB();
  const int used = support::PhysicalMemoryUsedMB();
  EXPECT_GT(total, 0);
  EXPECT_GT(used, 0);
  EXPECT_LE(used, total);
  EXPECT_NE(support::GetRAMInfo().find("Total: " + std::to_string(total) + " MB"), std::string::npos);
  EXPECT_EQ(support::ExecutableTitle(), "pixolt_support_tests");
}

}  // namespace

}  // namespace pixolt
