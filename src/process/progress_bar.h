#pragma once
// The progress bar of the progress dialog and of the main frame's status bar: a range, a
// position, a start time, its own text and a flag that turns on the remaining-time text.
// It holds the state only; whatever draws it (a Qt widget, the terminal) observes it.
//
// Engine threads may move a bar while the interface thread draws it: every call is
// thread-safe, and the observer may be called from any thread.

#include <chrono>
#include <mutex>
#include <string>

namespace pixolt {

namespace process {

// The remaining-time text for a bar at `position` of lower..upper that started
// `elapsedSeconds` ago; empty until more than a tenth is done (and for an empty range).
std::string RemainingTimeText(int position, int lower, int upper, double elapsedSeconds);

// "%d%%" of position over the range, rounded to the nearest integer ("0%" for an empty range).
std::string PercentText(int position, int lower, int upper);

class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  class Observer {
   public:
    virtual ~Observer() = default;
    // Something shown changed. May come from any thread; must not call SetObserver.
    virtual void ProgressBarChanged() = 0;
  };

  struct State {
    int lower = 0;
    int upper = 100;
    int position = 0;
    Clock::time_point start = Clock::now();
    bool showRemaining = false;
    std::string text;  // the bar's own text
  };

  void SetRange(int lower, int upper);
  void SetPos(int position);
  // Advances by one position, back to the lower end after the upper one (no measurable progress).
  void StepIndeterminate();
  void SetStartTime(Clock::time_point start = Clock::now());
  void SetShowRemaining(bool show);
  void SetText(const std::string& text);
  // Range 0..range, position 0, start time now and the text: how every process starts a bar.
  void Start(int range, const std::string& text);

  State Get() const;
  int GetPos() const { return Get().position; }
  // What the bar shows: the remaining-time text when the flag is set and there is one,
  // otherwise its own text.
  std::string DisplayText(Clock::time_point now = Clock::now()) const;

  // One observer (null to detach). Once this returns, the previous observer is never called again.
  void SetObserver(Observer* observer);

 private:
  void Notify();

  mutable std::mutex m_mutex;
  State m_state;
  std::mutex m_observerMutex;
  Observer* m_pObserver = nullptr;
};

}  // namespace process

}  // namespace pixolt
