/*
 * Checks the pump item's life through the start, abort and stop functions, with a fake window that
 * counts posts. Tests that start the worker poll the post count and the slot with a deadline,
 * since the item runs on another thread. One test calls DoWork directly instead, which fixes the
 * order of abort and run.
 */
#include "process/pump_messages_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "process/work_queue_pump.h"

namespace pixolt {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A window that counts pump requests and can be closed by the test.
class FakeWindow : public process::PumpTarget {
 public:
  bool IsAlive() const override { return alive; }
  void PostPump() override { ++posts; }
  std::atomic<bool> alive{true};
  std::atomic<int> posts{0};
};

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // A last check after the deadline catches a condition that came true during the final sleep.
  return condition();
}

class PumpThreadTest : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT, so no worker or slot entry is left over for the next test.
  void TearDown() override { process::StopPumpThread(); }
};

TEST_F(PumpThreadTest, PostsUntilStoppedAndStopWaitsForTheItem) {
  auto window = std::make_shared<FakeWindow>();
  ASSERT_TRUE(process::StartPumpThread(window));
  EXPECT_TRUE(process::HasPumpQueue());
  EXPECT_TRUE(process::HasPumpMessagesThread());
  // The first post comes at once and the second after the 1000 ms period, so two posts show that
  // the loop repeats.
  ASSERT_TRUE(WaitUntil([&] { return window->posts >= 2; }, 5s));  // once a second

  process::StopPumpThread();
  EXPECT_FALSE(process::HasPumpMessagesThread());
  EXPECT_FALSE(process::HasPumpQueue());
  int postsAtStop = window->posts;
  // Longer than one period, so a loop still alive would have posted again.
  std::this_thread::sleep_for(1200ms);
  EXPECT_EQ(window->posts, postsAtStop);  // nothing runs after the stop
}

TEST_F(PumpThreadTest, ItemEndsByItselfWhenTheWindowIsGone) {
  auto window = std::make_shared<FakeWindow>();
  ASSERT_TRUE(process::StartPumpThread(window));
  ASSERT_TRUE(WaitUntil([&] { return window->posts >= 1; }, 5s));
  window->alive = false;
  // The item notices at its next round (at most one period) and clears its slot.
  EXPECT_TRUE(WaitUntil([] { return !process::HasPumpMessagesThread(); }, 3s));
  // The item's end clears the slot only; the worker and its queue stay until StopPumpThread.
  EXPECT_TRUE(process::HasPumpQueue());
  process::StopPumpThread();
  EXPECT_FALSE(process::HasPumpQueue());
}

TEST_F(PumpThreadTest, AbortEndsTheLoopWithinAboutOnePeriod) {
  auto window = std::make_shared<FakeWindow>();
  ASSERT_TRUE(process::StartPumpThread(window));
  ASSERT_TRUE(WaitUntil([&] { return window->posts >= 1; }, 5s));
  process::AbortPumpMessagesThread();
  EXPECT_TRUE(WaitUntil([] { return !process::HasPumpMessagesThread(); }, 2s));
}

TEST_F(PumpThreadTest, AbortBeforeTheItemRunsIsNotLost) {
  auto window = std::make_shared<FakeWindow>();
  auto* item = new CPumpMessagesThread(window);
  process::SetPumpMessagesThread(item);
  item->Abort();
  // The stop flag is already set, so the loop condition fails before the first post. The item
  // pointer is dangling after this call.
  item->DoWork(0);  // returns at once and deletes the item
  EXPECT_EQ(window->posts, 0);
  EXPECT_FALSE(process::HasPumpMessagesThread());
}

TEST_F(PumpThreadTest, HeadlessTargetRunsUntilStopped) {
  ASSERT_TRUE(process::StartPumpThread(std::make_shared<process::NullPumpTarget>()));
  // A second start while one runs keeps the running item.
  ASSERT_TRUE(process::StartPumpThread(std::make_shared<process::NullPumpTarget>()));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(process::HasPumpMessagesThread());
  process::StopPumpThread();
  EXPECT_FALSE(process::HasPumpMessagesThread());
}

TEST_F(PumpThreadTest, StopWithNothingRunningIsHarmless) {
  process::StopPumpThread();
  EXPECT_FALSE(process::HasPumpQueue());
  EXPECT_FALSE(process::HasPumpMessagesThread());
}

}  // namespace

}  // namespace pixolt
