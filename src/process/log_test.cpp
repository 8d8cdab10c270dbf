/*
 * Tests the process log from the formatting of one line to its way into the output list and the
 * log file. A recording sink stands in for the output list, and the fixture installs it before
 * each test and removes it afterwards, because sink, log path and pump are global. The tests run
 * on the thread that started the program, which the log takes as the interface thread; lines from
 * elsewhere are only queued.
 */
#include "process/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "platform/prompt.h"
#include "support/system_info.h"
#include "testing/test_env.h"

namespace pixolt {

namespace {

// Keeps each line with the thread that delivered it, and counts clears so that a reload can be
// told from plain additions. Reload is inherited, so it arrives here as Clear followed by AddLine
// for each line.
class RecordingSink : public process::OutputSink {
 public:
  void AddLine(const std::string& line) override {
    lines.push_back(line);
    threads.push_back(std::this_thread::get_id());
  }
  void Clear() override {
    lines.clear();
    ++clears;
  }
  std::vector<std::string> lines;
  std::vector<std::thread::id> threads;
  int clears = 0;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { process::SetOutputSink(&sink); }
  // Runs before the fixture's members are destroyed, so the log never keeps a pointer to a dead
  // sink. The empty path stops later lines from going to this test's file, and the null pump drops
  // lambdas that refer to locals of the test.
  void TearDown() override {
    process::SetOutputSink(nullptr);
    process::LoadLogFile("");
    platform::SetMessagePump(nullptr);
  }
  // The log file of a project saved nowhere yet, in the temp folder.
  std::string LogPathOf(const std::string& name = "site") { return (dir / (name + ".log")).string(); }
  std::string LogFile(const std::string& name = "site") {
    return pixolt::test::ReadFile(dir / (name + ".log"));
  }

  pixolt::test::TempDir dir;
  RecordingSink sink;
};

TEST(LogFormat, FieldsOfTheLine) {
  std::tm t{};
  t.tm_mday = 3;
  t.tm_mon = 0;
  // tm counts years from 1900 and months from 0, so 124 and 0 print as 2024 and 01.
  t.tm_year = 124;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 7;
  // Elapsed seconds are rounded down before the split: 125.9 becomes 125, which is 2 minutes and 5
  // seconds.
  EXPECT_EQ(process::FormatLogLine("Start importing images...", t, 125.9, 1048, 2049),
            "03/01/2024 - 09:05:07 elpsd 0002:05 Start importing images... - physical RAM: 1048MB/2049MB");
  EXPECT_EQ(process::FormatLogLine("x", t, 0.4, 0, 1),
            "03/01/2024 - 09:05:07 elpsd 0000:00 x - physical RAM: 0MB/1MB");
  // Past 9999 minutes the field only grows.
  EXPECT_EQ(process::FormatLogLine("", t, 600000.0, 1, 1).substr(22, 16), "elpsd 10000:00  ");
}

TEST_F(LogTest, MessageGetsTimeElapsedAndMemory) {
  process::ResetProcessReferenceTime();
  process::LogMessage("Start bundle process...");
  ASSERT_EQ(sink.lines.size(), 1u);
  // Only the clock time and the memory figures are left open; the elapsed field may show 00 or 01
  // seconds, in case a second passes after the reset.
  static const std::regex kLine(
      R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d elpsd 0000:0[01] Start bundle process\.\.\. - physical RAM: (\d+)MB/(\d+)MB)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(sink.lines[0], m, kLine)) << sink.lines[0];
  EXPECT_EQ(std::stoi(m[2]), support::PhysicalMemoryTotalMB());
  EXPECT_LE(std::stoi(m[1]), std::stoi(m[2]));
}

TEST_F(LogTest, NullOnlyPumpsAndEmptyAddsNothing) {
  int pumps = 0;
  platform::SetMessagePump([&] { ++pumps; });
  process::LogMessage(static_cast<const char*>(nullptr));
  EXPECT_EQ(pumps, 1);
  EXPECT_TRUE(sink.lines.empty());
  // Empty text returns before any pumping, while AppendLogLine pumps first and then drops the
  // empty line.
  process::LogMessage("");
  process::AppendLogLine("");
  EXPECT_TRUE(sink.lines.empty());
  process::LogMessage("one");
  EXPECT_EQ(sink.lines.size(), 1u);
  // A lower bound, since one logged message pumps more than once: before the line is delivered and
  // again after it.
  EXPECT_GE(pumps, 2);
}

TEST_F(LogTest, FileGetsALineBreakOnlyWhenMissing) {
  auto doc = LogPathOf();
  process::LoadLogFile(doc);
  process::AppendLogLine("x");
  process::AppendLogLine("ends with a break\n");
  process::AppendLogLine("");
  // Only the end of the text is checked for a break, so an inner one passes through and the text
  // stays a single entry in the list.
  process::AppendLogLine("two\nlines");
  EXPECT_EQ(LogFile(), "x\nends with a break\ntwo\nlines\n");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"x", "ends with a break\n", "two\nlines"}));
}

TEST_F(LogTest, ReopeningShowsTheEarlierLinesOnceBeforeTheNewOnes) {
  // Mixes both kinds of line end, a blank line and an unfinished last line; the last one needs a
  // break written before the next line is appended.
  pixolt::test::WriteFile(dir / "site.log", "first\r\nsecond\n\nlast");
  sink.lines = {"from another project"};
  auto doc = LogPathOf();
  process::LoadLogFile(doc);
  // Loading again clears the list before filling it, so the earlier lines do not appear twice.
  process::LoadLogFile(doc);
  process::AppendLogLine("Project opened");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"first", "second", "", "last", "Project opened"}));
  // The file is never truncated: the new line is appended after the old ones.
  EXPECT_EQ(LogFile(), "first\r\nsecond\n\nlast\nProject opened\n");
}

TEST_F(LogTest, WithoutLogFileTheListIsKeptAndLongLinesShowInPieces) {
  sink.lines = {"kept"};
  auto doc = LogPathOf("fresh");
  // The file does not exist yet, so loading only records the path and returns before it touches
  // the list.
  process::LoadLogFile(doc);
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"kept"}));
  EXPECT_EQ(sink.clears, 0);

  // 2 * 1023 + 5 characters show as pieces of 1023, 1023 and 5; with "b" that makes four lines,
  // and "kept" is replaced.
  const std::string longLine(2 * process::kLogFileLineChars + 5, 'a');
  pixolt::test::WriteFile(dir / "long.log", longLine + "\nb\n");
  auto other = LogPathOf("long");
  process::LoadLogFile(other);
  ASSERT_EQ(sink.lines.size(), 4u);
  EXPECT_EQ(sink.lines[0].size(), process::kLogFileLineChars);
  EXPECT_EQ(sink.lines[2], "aaaaa");
  EXPECT_EQ(sink.lines[3], "b");
}

TEST_F(LogTest, WithoutProjectOrWritableFileLinesStillReachTheList) {
  process::AppendLogLine("no project");
  // Opening a file for appending does not create its folders, so the write fails and only the list
  // gets the line.
  process::LoadLogFile((dir / "missing" / "folder" / "p.log").string());
  process::AppendLogLine("no folder");
  EXPECT_EQ(sink.lines, (std::vector<std::string>{"no project", "no folder"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  // A closed document is forgotten: nothing more goes to its file.
  auto open = LogPathOf();
  // Loading does not create the file, so its absence at the end proves that nothing was written
  // after the path was forgotten.
  process::LoadLogFile(open);
  process::ForgetLogFile(open);
  EXPECT_EQ(process::GetLogFilePath(), "");
  process::AppendLogLine("after close");
  EXPECT_FALSE(std::filesystem::exists(dir / "site.log"));
}

TEST_F(LogTest, LinesFromOtherThreadsWaitForTheInterfaceThreadInOrder) {
  auto doc = LogPathOf();
  process::LoadLogFile(doc);
  std::thread engine([] {
    process::LogMessage("from the engine 1");
    process::LogMessage("from the engine 2");
  });
  // Both lines are queued once the thread has ended, so the empty list below shows that they wait
  // rather than that they are late.
  engine.join();
  EXPECT_TRUE(sink.lines.empty());
  // The queue is emptied before the new line is delivered, which puts the engine's lines first.
  process::LogMessage("on the interface thread");
  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_NE(sink.lines[0].find("from the engine 1"), std::string::npos);
  EXPECT_NE(sink.lines[1].find("from the engine 2"), std::string::npos);
  EXPECT_NE(sink.lines[2].find("on the interface thread"), std::string::npos);
  // The queued lines too must be handed to the sink by this thread, not by the one that logged
  // them.
  for (auto id : sink.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_NE(LogFile().find("from the engine 2"), std::string::npos);
}

}  // namespace

}  // namespace pixolt
