#include "process/work_queue.h"

#include <system_error>

namespace pixolt {

CWorkQueue::~CWorkQueue() {
  Destroy();
}

bool CWorkQueue::Create(int nThreads) {
  if (nThreads < 1 || m_pQueue) return false;
  try {
    m_pQueue = std::make_unique<std::deque<CWorkItemBase*>>();
    m_hWorkSemaphore = std::make_unique<std::counting_semaphore<kMaxQueuedItems>>(0);
    m_hAbortEvent = false;
    m_phThreads.reserve(nThreads);
  } catch (const std::bad_alloc&) {
    m_pQueue.reset();
    m_hWorkSemaphore.reset();
    m_phThreads.clear();
    return false;
  }
  for (int i = 0; i < nThreads; ++i) {
    try {
      m_phThreads.emplace_back(&CWorkQueue::WorkerThread, this, i);
    } catch (const std::system_error&) {
      m_nThreads = i;
      Destroy();
      return false;
    }
    m_nThreads = i + 1;
  }
  return true;
}

bool CWorkQueue::InsertWorkItem(CWorkItemBase* pWorkItem) {
  if (!pWorkItem) return false;
  {
    std::lock_guard lock(m_cs);
    if (!m_pQueue || !m_hWorkSemaphore || m_hAbortEvent) return false;
    // The semaphore's count equals the number of queued items and cannot pass its maximum;
    // an item without a count would be run by another item's wake-up, so it is not queued.
    if (static_cast<std::ptrdiff_t>(m_pQueue->size()) >= kMaxQueuedItems) return false;
    m_pQueue->push_back(pWorkItem);
    // Under the lock, so that Destroy never drops the semaphore under a late wake-up.
    m_hWorkSemaphore->release();
  }
  return true;
}

void CWorkQueue::WorkerThread(int index) {
  for (;;) {
    m_hWorkSemaphore->acquire();
    if (m_hAbortEvent) return;
    CWorkItemBase* item = nullptr;
    {
      std::lock_guard lock(m_cs);
      if (m_pQueue->empty()) continue;
      item = m_pQueue->front();
      m_pQueue->pop_front();
    }
    item->DoWork(index);
  }
}

void CWorkQueue::Destroy() {
  if (!m_pQueue) return;
  {
    std::lock_guard lock(m_cs);
    m_hAbortEvent = true;
  }
  // One wake-up per worker so that every waiting one sees the abort.
  m_hWorkSemaphore->release(m_nThreads);
  for (auto& thread : m_phThreads)
    if (thread.joinable()) thread.join();
  m_phThreads.clear();
  m_nThreads = 0;

  std::unique_ptr<std::deque<CWorkItemBase*>> left;
  {
    std::lock_guard lock(m_cs);
    left = std::move(m_pQueue);
  }
  for (CWorkItemBase* item : *left) item->Abort();

  m_hWorkSemaphore.reset();
  m_hAbortEvent = false;
}

}  // namespace pixolt
