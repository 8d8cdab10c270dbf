/*
 * Checks the time text against fixed durations, then the running stopwatch against the real clock.
 */
#include "support/stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pixolt {

namespace {

TEST(Stopwatch, ElapsedTextFields) {
  // Covers a negative value, rounding down, the carry into minutes and hours, and an hour field of
  // three digits.
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0.0, "00:00:00.000"},
      {-3.0, "00:00:00.000"},
      {0.0999, "00:00:00.099"},
      {59.5, "00:00:59.500"},
      {61.25, "00:01:01.250"},
      {3600.0, "01:00:00.000"},
      {3 * 3600 + 125.0, "03:02:05.000"},
      {100 * 3600.0, "100:00:00.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(support::FormatElapsedTime(c.seconds), c.text) << c.seconds;
}

TEST(Stopwatch, RunsFromStartUntilReset) {
  // The start time is shared by the process, so an earlier test could have left it running.
  support::ResetTimer();
  EXPECT_EQ(support::GetElapsedTime(), "00:00:00.000");
  support::StartTimer();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::string running = support::GetElapsedTime();
  EXPECT_NE(running, "00:00:00.000");
  // A sleep may last longer than asked, so the milliseconds are not compared.
  EXPECT_EQ(running.substr(0, 8), "00:00:00");
  support::ResetTimer();
  EXPECT_EQ(support::GetElapsedTime(), "00:00:00.000");
}

}  // namespace

}  // namespace pixolt
