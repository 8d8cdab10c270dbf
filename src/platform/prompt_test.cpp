/*
 * Checks the pump's tie to its thread and the order in which the scripted prompt uses up its
 * answers.
 */
#include "platform/prompt.h"

#include <gtest/gtest.h>

#include <thread>

namespace pixolt {

namespace {

TEST(MessagePump, RunsOnlyOnTheThreadThatInstalledIt) {
  int pumped = 0;
  platform::SetMessagePump([&] { ++pumped; });
  platform::PumpMessages();
  std::thread([] { platform::PumpMessages(); }).join();
  EXPECT_EQ(pumped, 1);
  // The pump refers to the local counter, so it must be gone before the test returns; a null pump
  // makes PumpMessages do nothing.
  platform::SetMessagePump(nullptr);
  platform::PumpMessages();
  EXPECT_EQ(pumped, 1);
}

TEST(ScriptedPrompt, AnswersInOrderThenTheDefault) {
  platform::ScriptedPrompt prompt;
  prompt.answers = {true, false};
  prompt.defaultAnswer = true;
  EXPECT_TRUE(prompt.Ask("a", platform::Icon::Question));
  EXPECT_FALSE(prompt.Ask("b", platform::Icon::Question));
  EXPECT_TRUE(prompt.Ask("c", platform::Icon::Question));
  prompt.Message("done", platform::Icon::Information);
  EXPECT_TRUE(prompt.Saw("done"));
  // Three questions and one message share the log.
  EXPECT_EQ(prompt.log.size(), 4u);
}

}  // namespace

}  // namespace pixolt
