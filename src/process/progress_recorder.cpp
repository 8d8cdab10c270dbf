/*
 * Turns the hooks of a headless run into one list of events in call order, which tests then filter
 * by kind. The list is never cleared here, so a runner used for several dialogs holds the events
 * of all of them one after another.
 */
#include "process/progress_recorder.h"

namespace pixolt {

namespace process {

std::vector<RecordingProgressRunner::Event> RecordingProgressRunner::Of(Event::Kind kind) const {
  std::vector<Event> out;
  for (const Event& e : events)
    if (e.kind == kind) out.push_back(e);
  return out;
}

std::vector<std::string> RecordingProgressRunner::StepTexts() const {
  std::vector<std::string> out;
  for (const Event& e : Of(Event::StepProgress)) out.push_back(e.text);
  return out;
}

bool RecordingProgressRunner::TimerWasStarted(int id) const {
  for (const Event& e : Of(Event::TimerStarted))
    if (e.value == id) return true;
  return false;
}

// Copies the values of the flags, not their addresses, so an event still shows the state at its
// call after the process has cleared them.
RecordingProgressRunner::Event RecordingProgressRunner::Make(const CModalProgressDlg& dlg, Event::Kind kind,
                                                             int value) const {
  Event e;
  e.kind = kind;
  e.value = value;
  e.running = dlg.m_pRunning ? *dlg.m_pRunning : -1;
  e.abort = dlg.m_pAbort ? *dlg.m_pAbort : -1;
  return e;
}

void RecordingProgressRunner::Opened(CModalProgressDlg& dlg) {
  ++runs;
  // Rearms the abort press for the new run; abortAtStep itself stays set.
  m_bAbortPressed = false;
  events.push_back(Make(dlg, Event::Open, 0));
}

void RecordingProgressRunner::StartProgress(CModalProgressDlg& dlg, int range, const std::string& caption,
                                            const std::string& text, bool showRemaining) {
  Event e = Make(dlg, Event::StartProgress, range);
  e.caption = caption;
  e.text = text;
  e.showRemaining = showRemaining;
  events.push_back(e);
}

void RecordingProgressRunner::StepProgress(CModalProgressDlg& dlg, int position, const std::string& text) {
  Event e = Make(dlg, Event::StepProgress, position);
  e.text = text;
  events.push_back(e);
  // The step is recorded before Abort is pressed, so its event still carries the earlier abort
  // value. The latch is set before OnAbort, so a repeated or nested step at this position does not
  // press again.
  if (abortAtStep && *abortAtStep == position && !m_bAbortPressed) {
    m_bAbortPressed = true;
    dlg.OnAbort();
  }
}

void RecordingProgressRunner::EndProcess(CModalProgressDlg& dlg) {
  events.push_back(Make(dlg, Event::EndProcess, 0));
}

// Only the id is kept; the period is dropped.
void RecordingProgressRunner::TimerStarted(CModalProgressDlg& dlg, int id, int) {
  events.push_back(Make(dlg, Event::TimerStarted, id));
}

void RecordingProgressRunner::TimerStopped(CModalProgressDlg& dlg, int id) {
  events.push_back(Make(dlg, Event::TimerStopped, id));
}

void RecordingProgressRunner::Closed(CModalProgressDlg& dlg, int result) {
  events.push_back(Make(dlg, Event::Close, result));
}

}  // namespace process

}  // namespace pixolt
