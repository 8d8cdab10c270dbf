/*
 * Checks which thread does what in RunPumping: the call runs on a worker, while pumping, log
 * output and exceptions belong to the caller. The pumps installed here run on the test's own
 * thread, so they can change plain locals. Values written by the call are read only after
 * RunPumping has joined its thread.
 */
#include "process/run_pumping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/prompt.h"
#include "process/log.h"

namespace pixolt {

namespace {

struct Sink : process::OutputSink {
  void AddLine(const std::string& line) override {
    lines.push_back(line);
    // Once false it stays false, so a single line delivered on another thread fails the test.
    onCaller = onCaller && std::this_thread::get_id() == caller;
  }
  void Clear() override { lines.clear(); }
  std::vector<std::string> lines;
  std::thread::id caller = std::this_thread::get_id();
  bool onCaller = true;
};

class RunPumpingTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The pump and the sink refer to locals of the test body, so neither may stay installed after
    // it.
    platform::SetMessagePump(nullptr);
    process::SetOutputSink(nullptr);
  }
};

TEST_F(RunPumpingTest, CallerPumpsWhileTheCallRunsElsewhere) {
  const auto caller = std::this_thread::get_id();
  int pumps = 0;
  bool pumpedOnCaller = true;
  platform::SetMessagePump([&] {
    ++pumps;
    pumpedOnCaller = pumpedOnCaller && std::this_thread::get_id() == caller;
  });
  std::thread::id ranOn;
  const int result = process::RunPumping([&] {
    ranOn = std::this_thread::get_id();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_NE(ranOn, caller);
  // A 200 ms call with waits of up to 15 ms allows about 13 rounds; asking for 3 leaves room for a
  // slow machine.
  EXPECT_GE(pumps, 3);
  EXPECT_TRUE(pumpedOnCaller);
}

TEST_F(RunPumpingTest, AbortFlagSetWhilePumpingStopsTheCall) {
  std::atomic<int> abortFlag{0};  // read by the call's thread, set on the caller's
  int pumps = 0;
  // The "user" presses Abort from inside the message pump, as the dialog's button would.
  platform::SetMessagePump([&] {
    // Waiting for the third round gives the call's loop time to start and count.
    if (++pumps == 3) abortFlag = 1;
  });
  int loops = 0;
  process::RunPumping([&] {
    while (!abortFlag) {
      ++loops;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_EQ(abortFlag.load(), 1);
  EXPECT_GT(loops, 0);
}

TEST_F(RunPumpingTest, ExceptionComesBackToTheCaller) {
  EXPECT_THROW(process::RunPumping([] { throw std::invalid_argument("bad match file"); }),
               std::invalid_argument);
  // And a void call that finishes at once still returns.
  bool ran = false;
  process::RunPumping([&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST_F(RunPumpingTest, LinesLoggedByTheCallReachTheOutputOnTheCallerInOrder) {
  Sink sink;
  process::SetOutputSink(&sink);
  process::RunPumping([] {
    for (int i = 0; i < 50; ++i) process::LogMessage("engine line " + std::to_string(i));
  });
  ASSERT_EQ(sink.lines.size(), 50u);
  for (int i = 0; i < 50; ++i)
    EXPECT_NE(sink.lines[i].find("engine line " + std::to_string(i) + " - physical"), std::string::npos);
  EXPECT_TRUE(sink.onCaller);
}

}  // namespace

}  // namespace pixolt
