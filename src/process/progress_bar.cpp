/*
 * Keeps the state of a progress bar and turns it into the texts shown beside it. Each setter
 * changes the state under one mutex, releases it and then tells the observer under a second one,
 * so an observer can read the state back from its callback. The two text functions at the top are
 * pure and depend only on their arguments.
 */
#include "process/progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pixolt {

namespace process {

namespace {
const char* Plural(int n) {
  return n == 1 ? "" : "s";
}
}  // namespace

std::string RemainingTimeText(int position, int lower, int upper, double elapsedSeconds) {
  if (upper <= lower) return {};
  const double f = double(position - lower) / double(upper - lower);
  // Exactly a tenth still gives no text, and a fraction of zero or less stops here before the
  // division below.
  if (!(f > 0.1)) return {};
  // Assumes a steady pace: 50 of 100 after 90 s gives 90 / 0.5 * 0.5 = 90 s, shown as 1 minute, 30
  // seconds.
  const double x = elapsedSeconds / f * (1.0 - f);
  const int s = int(std::floor(std::fmod(std::max(x, 0.0), 60.0)));
  char buf[96];
  if (x >= 60.0) {
    const int minutes = int(std::floor(x / 60.0));
    std::snprintf(buf, sizeof buf, "%d minute%s, %d second%s remaining", minutes, Plural(minutes), s,
                  Plural(s));
  } else if (s > 0 || position < 2) {
    std::snprintf(buf, sizeof buf, "%d second%s remaining", s, Plural(s));
  } else {
    return "Wait for process ending";
  }
  return buf;
}

std::string PercentText(int position, int lower, int upper) {
  // A process never steps an empty range; should one do so the label stays at 0%.
  const int percent = upper > lower ? int(std::lround(double(position) / double(upper - lower) * 100.0)) : 0;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d%%", percent);
  return buf;
}

void ProgressBar::SetRange(int lower, int upper) {
  {
    std::lock_guard lock(m_mutex);
    m_state.lower = lower;
    m_state.upper = upper;
  }
  Notify();
}

void ProgressBar::SetPos(int position) {
  {
    std::lock_guard lock(m_mutex);
    m_state.position = position;
  }
  Notify();
}

void ProgressBar::StepIndeterminate() {
  {
    std::lock_guard lock(m_mutex);
    // Over 0..3 the positions run 1, 2, 0, so the upper end is never shown. An empty range keeps
    // its position, which also avoids a modulo by zero.
    const int span = m_state.upper - m_state.lower;
    if (span > 0)
      m_state.position = m_state.lower + (std::max(0, m_state.position - m_state.lower) + 1) % span;
  }
  Notify();
}

void ProgressBar::SetStartTime(Clock::time_point start) {
  {
    std::lock_guard lock(m_mutex);
    m_state.start = start;
  }
  Notify();
}

void ProgressBar::SetShowRemaining(bool show) {
  {
    std::lock_guard lock(m_mutex);
    m_state.showRemaining = show;
  }
  Notify();
}

void ProgressBar::SetText(const std::string& text) {
  {
    std::lock_guard lock(m_mutex);
    m_state.text = text;
  }
  Notify();
}

// Sets everything under one lock, so no reader sees the new range with the old position. The
// remaining-time flag is left as it was.
void ProgressBar::Start(int range, const std::string& text) {
  {
    std::lock_guard lock(m_mutex);
    m_state.lower = 0;
    m_state.upper = range;
    m_state.position = 0;
    m_state.start = Clock::now();
    m_state.text = text;
  }
  Notify();
}

ProgressBar::State ProgressBar::Get() const {
  std::lock_guard lock(m_mutex);
  return m_state;
}

std::string ProgressBar::DisplayText(Clock::time_point now) const {
  const State s = Get();
  if (s.showRemaining) {
    const double elapsed = std::chrono::duration<double>(now - s.start).count();
    std::string remaining = RemainingTimeText(s.position, s.lower, s.upper, elapsed);
    if (!remaining.empty()) return remaining;
  }
  return s.text;
}

void ProgressBar::SetObserver(Observer* observer) {
  std::lock_guard lock(m_observerMutex);
  m_pObserver = observer;
}

// The observer runs with m_observerMutex held, which makes SetObserver wait for a callback in
// progress. The mutex is not recursive, so a callback must not call a setter of the same bar.
void ProgressBar::Notify() {
  std::lock_guard lock(m_observerMutex);
  if (m_pObserver) m_pObserver->ProgressBarChanged();
}

}  // namespace process

}  // namespace pixolt
