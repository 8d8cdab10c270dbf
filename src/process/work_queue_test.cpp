/*
 * Checks the order in which the queue runs and aborts items, which calls it refuses and how it
 * shuts down. Items write to a shared journal, and the tests wait for a number of entries before
 * they compare the list. An item that holds its worker until released lets the shutdown tests
 * leave later items in the queue. Journal and items are declared before the queue, because the
 * queue keeps raw pointers and its destructor may still call them.
 */
#include "process/work_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pixolt {

namespace {

using namespace std::chrono_literals;

// Shared record of what the items did, in the order they did it.
struct Journal {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> events;
  std::set<int> contexts;

  // The default -1 marks an entry without a worker index, as from Abort, and keeps it out of
  // contexts.
  void Add(const std::string& event, int context = -1) {
    std::lock_guard lock(mutex);
    events.push_back(event);
    if (context >= 0) contexts.insert(context);
    changed.notify_all();
  }
  // Waits for at least count entries and gives false after 10 s, so a lost item fails the test
  // instead of hanging it.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return events.size() >= count; });
  }
};

class RecordingItem : public CWorkItemBase {
 public:
  RecordingItem(Journal& journal, std::string name) : m_journal(journal), m_name(std::move(name)) {}
  void DoWork(int threadContext) override { m_journal.Add("run " + m_name, threadContext); }
  void Abort() override { m_journal.Add("abort " + m_name); }

 private:
  Journal& m_journal;
  std::string m_name;
};

// Holds its worker until released.
class BlockingItem : public RecordingItem {
 public:
  using RecordingItem::RecordingItem;
  void DoWork(int threadContext) override {
    // Logged before blocking, so the journal entry proves that the worker is held.
    RecordingItem::DoWork(threadContext);
    // A promise hands out its future once, so a BlockingItem can run only once.
    release.get_future().wait();
  }
  std::promise<void> release;
};

TEST(WorkQueue, RunsItemsOldestFirstOnOneWorker) {
  Journal journal;
  std::vector<std::unique_ptr<RecordingItem>> items;
  CWorkQueue queue;
  ASSERT_TRUE(queue.Create(1));
  EXPECT_EQ(queue.GetThreadCount(), 1);
  for (const char* name : {"a", "b", "c", "d"}) {
    items.push_back(std::make_unique<RecordingItem>(journal, name));
    EXPECT_TRUE(queue.InsertWorkItem(items.back().get()));
  }
  ASSERT_TRUE(journal.WaitFor(4));
  queue.Destroy();
  EXPECT_EQ(journal.events, (std::vector<std::string>{"run a", "run b", "run c", "run d"}));
  // With one worker the only index is 0.
  EXPECT_EQ(journal.contexts, (std::set<int>{0}));
}

TEST(WorkQueue, SeveralWorkersRunEveryItemOnce) {
  Journal journal;
  std::vector<std::unique_ptr<RecordingItem>> items;
  CWorkQueue queue;
  ASSERT_TRUE(queue.Create(4));
  for (int i = 0; i < 200; ++i) {
    items.push_back(std::make_unique<RecordingItem>(journal, std::to_string(i)));
    ASSERT_TRUE(queue.InsertWorkItem(items.back().get()));
  }
  ASSERT_TRUE(journal.WaitFor(200));
  queue.Destroy();
  // 200 entries and 200 distinct names together rule out one item running twice while another was
  // lost.
  std::set<std::string> distinct(journal.events.begin(), journal.events.end());
  EXPECT_EQ(journal.events.size(), 200u);
  EXPECT_EQ(distinct.size(), 200u);
  for (int context : journal.contexts) {
    EXPECT_GE(context, 0);
    EXPECT_LT(context, 4);
  }
}

TEST(WorkQueue, DestroyAbortsItemsThatNeverRanInInsertionOrder) {
  Journal journal;
  BlockingItem blocker(journal, "blocker");
  RecordingItem a(journal, "a"), b(journal, "b"), c(journal, "c");
  CWorkQueue queue;
  ASSERT_TRUE(queue.Create(1));
  ASSERT_TRUE(queue.InsertWorkItem(&blocker));
  ASSERT_TRUE(journal.WaitFor(1));  // the only worker is now held by the blocker
  for (auto* item : {&a, &b, &c}) ASSERT_TRUE(queue.InsertWorkItem(item));

  // Destroy signals the workers, then waits for the blocker's worker to come back.
  auto destroyed = std::async(std::launch::async, [&] { queue.Destroy(); });
  // Gives Destroy time to set its abort flag while the worker is held; released sooner, the worker
  // could run a before the flag is set.
  std::this_thread::sleep_for(200ms);
  blocker.release.set_value();
  ASSERT_EQ(destroyed.wait_for(10s), std::future_status::ready);

  EXPECT_EQ(journal.events, (std::vector<std::string>{"run blocker", "abort a", "abort b", "abort c"}));
  EXPECT_FALSE(queue.InsertWorkItem(&a));
}

TEST(WorkQueue, UnusableStatesAreRefusedNotCrashed) {
  Journal journal;
  RecordingItem item(journal, "x");
  CWorkQueue never;
  EXPECT_FALSE(never.InsertWorkItem(&item));  // not created
  never.Destroy();                            // harmless

  CWorkQueue queue;
  EXPECT_FALSE(queue.Create(0));
  ASSERT_TRUE(queue.Create(2));
  EXPECT_FALSE(queue.Create(2));  // already running
  EXPECT_FALSE(queue.InsertWorkItem(nullptr));
  queue.Destroy();
  queue.Destroy();
  EXPECT_EQ(queue.GetThreadCount(), 0);
  // None of the refused inserts above ran or aborted the item.
  EXPECT_TRUE(journal.events.empty());

  // A destroyed queue can be created again.
  ASSERT_TRUE(queue.Create(1));
  ASSERT_TRUE(queue.InsertWorkItem(&item));
  ASSERT_TRUE(journal.WaitFor(1));
  EXPECT_EQ(journal.events.front(), "run x");
}

TEST(WorkQueue, DestructorStopsWorkersAndAbortsWhatIsLeft) {
  Journal journal;
  BlockingItem blocker(journal, "blocker");
  RecordingItem left(journal, "left");
  {
    CWorkQueue queue;
    ASSERT_TRUE(queue.Create(1));
    ASSERT_TRUE(queue.InsertWorkItem(&blocker));
    ASSERT_TRUE(journal.WaitFor(1));
    ASSERT_TRUE(queue.InsertWorkItem(&left));
    // The scope ends while the blocker still holds the worker, so the destructor has set the abort
    // flag and is waiting in join when the release comes about 200 ms later.
    std::thread releaser([&] {
      std::this_thread::sleep_for(200ms);
      blocker.release.set_value();
    });
    releaser.detach();
  }
  EXPECT_EQ(journal.events, (std::vector<std::string>{"run blocker", "abort left"}));
}

}  // namespace

}  // namespace pixolt
