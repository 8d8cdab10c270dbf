#pragma once
// A small pool of worker threads that run work items from a first-in first-out queue.
//
// Life of a queue: Create -> workers wait -> InsertWorkItem (a worker runs the item) -> Destroy.
// Destroy stops the workers at their next wait (a running item is not interrupted: ask it to
// stop first) and calls Abort on every item that never ran, oldest first. The queue never
// deletes an item: running or aborting is all it does with one.

#include <atomic>
#include <climits>
#include <deque>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace pixolt {

class CWorkItemBase {
 public:
  // Runs the item on a worker thread; threadContext is the worker's 0-based index.
  virtual void DoWork(int threadContext) = 0;
  // The item is discarded without running (queue destruction) or asked to stop.
  virtual void Abort() = 0;
  virtual ~CWorkItemBase() = default;
};

class CWorkQueue {
 public:
  // One count per queued item, as many as an int can hold.
  static constexpr std::ptrdiff_t kMaxQueuedItems = INT_MAX;

  CWorkQueue() = default;
  // Destroys the queue if it is still running.
  ~CWorkQueue();
  CWorkQueue(const CWorkQueue&) = delete;
  CWorkQueue& operator=(const CWorkQueue&) = delete;

  // Starts nThreads workers. False (with everything made so far released) when a thread
  // cannot be started, nThreads < 1 or the queue already runs.
  bool Create(int nThreads);
  // Appends the item and wakes one worker. False, with the item not queued, when the queue
  // is not running or already holds kMaxQueuedItems items.
  bool InsertWorkItem(CWorkItemBase* pWorkItem);
  // Stops the workers, aborts the items that never ran (oldest first) and releases
  // everything. Harmless on a queue that is not running.
  void Destroy();

  // Number of worker threads started.
  int GetThreadCount() const { return m_nThreads; }

 private:
  void WorkerThread(int index);

  std::vector<std::thread> m_phThreads;
  int m_nThreads = 0;
  // Tells the workers to exit; it wins over pending work, like a wait that lists it first.
  std::atomic<bool> m_hAbortEvent{false};
  std::unique_ptr<std::counting_semaphore<kMaxQueuedItems>> m_hWorkSemaphore;
  std::mutex m_cs;  // guards m_pQueue
  std::unique_ptr<std::deque<CWorkItemBase*>> m_pQueue;
};

}  // namespace pixolt
