/*
 * Runs a loop that posts a pump request and then sleeps on a condition variable, and keeps a
 * mutex-guarded pointer to the current item so that other threads can abort it; the slot mutex is
 * taken before the item's own mutex, never the other way round.
 */
#include "process/pump_messages_thread.h"

#include <utility>

namespace pixolt {

namespace {
std::mutex g_slotMutex;
CPumpMessagesThread* g_pPumpMessagesThread = nullptr;
}  // namespace

CPumpMessagesThread::CPumpMessagesThread(std::shared_ptr<process::PumpTarget> target)
    : m_hWnd(std::move(target)) {}

void CPumpMessagesThread::DoWork(int) {
  m_bRunning = 1;
  while (m_bRunning && !m_bStop && m_hWnd && m_hWnd->IsAlive()) {
    m_hWnd->PostPump();
    std::unique_lock lock(m_mutex);
    m_wake.wait_for(lock, kPumpPeriod, [this] { return m_bStop != 0; });
  }
  m_bRunning = 0;
  {
    std::lock_guard lock(g_slotMutex);
    if (g_pPumpMessagesThread == this) g_pPumpMessagesThread = nullptr;
  }
  delete this;
}

void CPumpMessagesThread::Abort() {
  {
    // Set under the mutex so that the loop cannot miss it between testing the flag and going to
    // sleep.
    std::lock_guard lock(m_mutex);
    m_bStop = 1;
  }
  m_wake.notify_all();
}

namespace process {

void SetPumpMessagesThread(CPumpMessagesThread* item) {
  std::lock_guard lock(g_slotMutex);
  g_pPumpMessagesThread = item;
}

bool HasPumpMessagesThread() {
  std::lock_guard lock(g_slotMutex);
  return g_pPumpMessagesThread != nullptr;
}

void AbortPumpMessagesThread() {
  // Holding the slot keeps the item alive: it must clear the slot before deleting itself.
  std::lock_guard lock(g_slotMutex);
  if (g_pPumpMessagesThread) g_pPumpMessagesThread->Abort();
}

}  // namespace process

}  // namespace pixolt
