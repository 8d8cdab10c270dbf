/*
 * Tests the bar's texts and positions on their own, then whole processes run through a modal
 * dialog without a window. The fixture supplies a scripted prompt, which answers the abort
 * question and logs messages, and a recording runner, which lists what the process showed. Workers
 * run inside DoModal, so variables they capture can be checked as soon as it returns. Timers move
 * only when a test pumps messages.
 */
#include "process/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress_recorder.h"
#include "process/progress_test_process.h"
#include "process/status_progress.h"

namespace pixolt {

namespace {

using process::CModalProgressDlg;
using process::RecordingProgressRunner;
using Event = RecordingProgressRunner::Event;

// The expected time is seconds / f * (1 - f). At half way this equals the elapsed time, which
// makes the first five cases easy to read.
TEST(RemainingTime, Texts) {
  const struct {
    int position, range;
    double seconds;
    const char* text;
  } cases[] = {
      {50, 100, 30.0, "30 seconds remaining"},
      {50, 100, 90.0, "1 minute, 30 seconds remaining"},
      {50, 100, 61.0, "1 minute, 1 second remaining"},
      {50, 100, 120.0, "2 minutes, 0 seconds remaining"},
      {50, 100, 1.5, "1 second remaining"},
      {20, 100, 0.1, "Wait for process ending"},  // x = 0.4 s, past the first positions
      {1, 5, 0.1, "0 seconds remaining"},         // below position 2 the seconds form stays
      {10, 100, 500.0, ""},                       // a tenth done is not more than a tenth
      {11, 100, 0.0, "Wait for process ending"},
      {0, 0, 10.0, ""},  // empty range
  };
  for (const auto& c : cases)
    EXPECT_EQ(process::RemainingTimeText(c.position, 0, c.range, c.seconds), c.text)
        << c.position << "/" << c.range << " after " << c.seconds;
}

// The label rounds to nearest while the remaining time rounds down: 2 of 3 is 66.7 and shows 67%.
TEST(ProgressBar, PercentRoundsAndEmptyRangeStaysAtZero) {
  EXPECT_EQ(process::PercentText(1, 0, 3), "33%");
  EXPECT_EQ(process::PercentText(2, 0, 3), "67%");
  EXPECT_EQ(process::PercentText(1, 0, 200), "1%");  // 0.5 rounds up
  EXPECT_EQ(process::PercentText(3, 0, 3), "100%");
  EXPECT_EQ(process::PercentText(0, 0, 0), "0%");
}

TEST(ProgressBar, ShowsRemainingTimeOnlyWithTheFlagAndOwnTextOtherwise) {
  process::ProgressBar bar;
  const auto t0 = process::ProgressBar::Clock::now();
  bar.Start(100, "Importing images");
  // Replaces the start time taken by Start with a known one, so the elapsed time below is exactly
  // 30 s whatever the speed of the machine.
  bar.SetStartTime(t0);
  bar.SetPos(50);
  EXPECT_EQ(bar.DisplayText(t0 + std::chrono::seconds(30)), "Importing images");
  bar.SetShowRemaining(true);
  EXPECT_EQ(bar.DisplayText(t0 + std::chrono::seconds(30)), "30 seconds remaining");
  // Position 5 is a twentieth of the range, too early for an estimate, so the bar falls back to
  // its own text although the flag is on.
  bar.SetPos(5);
  EXPECT_EQ(bar.DisplayText(t0 + std::chrono::seconds(30)), "Importing images");
}

TEST(ProgressBar, IndeterminateStepWrapsAtTheMaximum) {
  process::ProgressBar bar;
  bar.Start(3, "");
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    bar.StepIndeterminate();
    seen.push_back(bar.GetPos());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1, 2}));
}

// Gives each test a fresh prompt and runner, so logs and event lists start empty. The prompt is
// installed program-wide and is replaced in TearDown; the runner is handed straight to DoModal and
// needs no installing.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prompt = std::make_shared<platform::ScriptedPrompt>();
    platform::SetPrompt(prompt);
    runner = std::make_shared<RecordingProgressRunner>();
  }
  void TearDown() override { platform::SetPrompt(nullptr); }

  // The dialog keeps pointers to the argument and its two flags, so the process must outlive it;
  // here it belongs to the caller and DoModal returns only after the dialog has closed.
  int Run(process::testing::CountingProcess& p) {
    CModalProgressDlg dlg(&process::testing::CountingProcess::Worker, &p, &p.m_bBusy, &p.m_bAbort);
    return dlg.DoModal(*runner);
  }

  std::shared_ptr<platform::ScriptedPrompt> prompt;
  std::shared_ptr<RecordingProgressRunner> runner;
};

// Follows one undisturbed run of four items, from a leftover abort flag to the closing event.
TEST_F(ProcessTest, RunsTheWorkerWithTheFlagsSetUntilEndProcess) {
  process::testing::CountingProcess p;
  p.m_bAbort = 1;  // a stale abort from before is cleared when the dialog opens
  EXPECT_EQ(Run(p), process::kDialogOk);
  EXPECT_EQ(p.done, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_FALSE(p.interrupted);
  EXPECT_EQ(p.m_bBusy, 0);
  EXPECT_EQ(p.m_bAbort, 0);

  const auto starts = runner->Of(Event::StartProgress);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].value, 4);
  EXPECT_EQ(starts[0].caption, "Counting items");
  EXPECT_TRUE(starts[0].showRemaining);
  EXPECT_EQ(starts[0].running, 1);
  // Zero here shows that the leftover abort was cleared before the worker began, not by the worker
  // itself, which resets the flag only when it is interrupted.
  EXPECT_EQ(starts[0].abort, 0);
  EXPECT_EQ(runner->StepTexts(), (std::vector<std::string>{"Counting item 1/4...", "Counting item 2/4...",
                                                           "Counting item 3/4...", "Counting item 4/4..."}));
  for (const Event& e : runner->Of(Event::StepProgress)) EXPECT_EQ(e.running, 1);
  // The worker starts from timer 100, which is stopped before it runs.
  EXPECT_TRUE(runner->TimerWasStarted(process::kTimerRunWorker));
  EXPECT_EQ(runner->events.back().kind, Event::Close);
  EXPECT_EQ(runner->events.back().value, process::kDialogOk);
  // Neither the abort question nor the interruption message may appear in a normal run.
  EXPECT_TRUE(prompt->log.empty());
}

TEST_F(ProcessTest, AbortWithYesStopsAtTheNextStepWithTheInterruption) {
  process::testing::CountingProcess p;
  // The press comes inside StepProgress for item 1. The worker looks at the flag only at the top
  // of its loop, so it still adds item 1 to the done list and leaves when it reaches item 2.
  runner->abortAtStep = 1;
  prompt->answers = {true};
  EXPECT_EQ(Run(p), process::kDialogOk);
  EXPECT_EQ(p.done, (std::vector<int>{0, 1}));  // item 1 was under way; item 2 never starts
  EXPECT_TRUE(p.interrupted);
  // Two entries in this order: the question from the dialog, then the message the worker shows
  // after EndProcess.
  ASSERT_EQ(prompt->log.size(), 2u);
  EXPECT_EQ(prompt->log[0].text, "Do you want to abort current process?");
  EXPECT_EQ(prompt->log[0].icon, platform::Icon::Question);
  EXPECT_TRUE(prompt->log[0].question);
  EXPECT_EQ(prompt->log[1].text, "Process interrupted");
  EXPECT_EQ(prompt->log[1].icon, platform::Icon::Information);
  // EndProcess came with the abort flag set; the worker then cleared both flags.
  const auto ends = runner->Of(Event::EndProcess);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].abort, 1);
  EXPECT_EQ(p.m_bBusy, 0);
  EXPECT_EQ(p.m_bAbort, 0);
}

// The question is asked but answered No, so the abort flag stays 0 in each recorded step and all
// four items finish.
TEST_F(ProcessTest, AbortWithNoChangesNothing) {
  process::testing::CountingProcess p;
  runner->abortAtStep = 1;
  prompt->answers = {false};
  Run(p);
  EXPECT_EQ(p.done.size(), 4u);
  EXPECT_FALSE(p.interrupted);
  EXPECT_TRUE(prompt->Saw("Do you want to abort current process?"));
  for (const Event& e : runner->Of(Event::StepProgress)) EXPECT_EQ(e.abort, 0);
}

// Checks the button in three situations: before the dialog opens, after Yes, and in a dialog that
// has no abort flag at all.
TEST_F(ProcessTest, AbortButtonStateFollowsTheAbortFlag) {
  int busy = 0;
  int abort = 0;
  CModalProgressDlg::Texts during;
  CModalProgressDlg withFlag(
      [&](CModalProgressDlg* dlg, void*) {
        dlg->OnAbort();
        during = dlg->GetTexts();
        dlg->OnAbort();  // disabled now: no second question
        dlg->EndProcess();
      },
      nullptr, &busy, &abort);
  // Taken before DoModal: having an abort flag is not enough, since the button is enabled only
  // when the dialog is initialised.
  CModalProgressDlg::Texts before = withFlag.GetTexts();
  prompt->answers = {true};
  withFlag.DoModal(*runner);
  EXPECT_FALSE(before.abortEnabled);
  EXPECT_FALSE(during.abortEnabled);
  // This worker does not reset the flag, so the value set by Yes is still there after the dialog
  // has closed.
  EXPECT_EQ(abort, 1);
  EXPECT_EQ(prompt->log.size(), 1u);

  // Without an abort flag (the bundle runs so) the button is disabled and never asks.
  bool enabled = true;
  CModalProgressDlg withoutFlag(
      [&](CModalProgressDlg* dlg, void*) {
        enabled = dlg->GetTexts().abortEnabled;
        dlg->OnAbort();
        dlg->EndProcess();
      },
      nullptr, &busy, nullptr);
  withoutFlag.DoModal(*runner);
  EXPECT_FALSE(enabled);
  // The prompt's log spans both dialogs, so a count still at 1 means that the second one asked
  // nothing.
  EXPECT_EQ(prompt->log.size(), 1u);
  EXPECT_EQ(busy, 0);
}

// Takes five snapshots from inside the worker, one after StartProgress and one after each
// StepProgress. Index 2 is the ignored call and must match index 1.
TEST_F(ProcessTest, StartAndStepSetBarTextsAndLastPosition) {
  int busy = 0;
  std::vector<CModalProgressDlg::Texts> texts;
  std::vector<process::ProgressBar::State> bars;
  std::vector<int> last;
  CModalProgressDlg dlg(
      [&](CModalProgressDlg* d, void*) {
        // Copies texts, bar state and last position together, because the next call overwrites
        // them.
        auto snap = [&] {
          texts.push_back(d->GetTexts());
          bars.push_back(d->GetProgressBar().Get());
          last.push_back(d->m_nLastPos);
        };
        d->StartProgress(3, "Caption", "first", false);
        snap();
        d->StepProgress(1, "one", false);
        snap();
        d->StepProgress(1, "same position", false);  // neither new nor forced: ignored
        snap();
        d->StepProgress(1, "forced", true);
        snap();
        d->StepProgress(2, "two", false);
        snap();
        d->EndProcess();
      },
      nullptr, &busy, nullptr);
  dlg.DoModal(*runner);
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0].caption, "Caption");
  EXPECT_EQ(texts[0].percent, "0%");
  EXPECT_EQ(texts[0].text, "first");
  EXPECT_EQ(bars[0].text, "Starting");
  EXPECT_EQ(bars[0].upper, 3);
  EXPECT_EQ(bars[0].position, 0);
  EXPECT_FALSE(bars[0].showRemaining);
  // Starting at -1 rather than 0 lets a first step to position 0 count as new.
  EXPECT_EQ(last[0], -1);
  EXPECT_EQ(texts[1].percent, "33%");
  EXPECT_EQ(texts[1].text, "one");
  EXPECT_EQ(bars[1].position, 1);
  EXPECT_EQ(bars[1].text, "");  // no longer "Starting" once the run moves
  EXPECT_EQ(last[1], 1);
  EXPECT_EQ(texts[2].text, "one");
  EXPECT_EQ(texts[3].text, "forced");
  EXPECT_EQ(texts[4].percent, "67%");
  EXPECT_EQ(last[4], 2);
  // The ignored step does not reach the display either: four calls, three recorded texts.
  EXPECT_EQ(runner->StepTexts(), (std::vector<std::string>{"one", "forced", "two"}));
}

// A dialog without a worker still goes through initialisation, which is why the abort flag set to
// 1 comes back as 0. It closes before timer 100 is started.
TEST_F(ProcessTest, WithoutWorkerClosesWithCancelAndLeavesNothingBusy) {
  int busy = 0;
  int abort = 1;
  CModalProgressDlg dlg(nullptr, nullptr, &busy, &abort);
  EXPECT_EQ(dlg.DoModal(*runner), process::kDialogCancel);
  EXPECT_EQ(busy, 0);
  EXPECT_EQ(abort, 0);
  EXPECT_FALSE(runner->TimerWasStarted(process::kTimerRunWorker));
}

// Neither worker calls EndProcess. The dialog must still close and clear the running flag, or the
// document would stay busy.
TEST_F(ProcessTest, WorkerThatForgetsEndProcessOrThrowsStillEndsTheDialog) {
  int busy = 0;
  bool stillBusyInside = false;
  // Reads the flag from within the worker, because after DoModal it is 0 again and could not show
  // that it was ever set.
  CModalProgressDlg quiet([&](CModalProgressDlg*, void*) { stillBusyInside = busy == 1; }, nullptr, &busy,
                          nullptr);
  EXPECT_EQ(quiet.DoModal(*runner), process::kDialogOk);
  EXPECT_TRUE(stillBusyInside);
  EXPECT_EQ(busy, 0);

  CModalProgressDlg failing([](CModalProgressDlg*, void*) { throw std::runtime_error("disk full"); }, nullptr,
                            &busy, nullptr);
  // The inner catch checks the message, then rethrows so that EXPECT_THROW can check the type.
  // This shows that the worker's own exception comes out of DoModal.
  EXPECT_THROW(
      {
        try {
          failing.DoModal(*runner);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "disk full");
          throw;
        }
      },
      std::runtime_error);
  EXPECT_EQ(busy, 0);
  // The close is recorded even though the call ended with an exception.
  EXPECT_EQ(runner->events.back().kind, Event::Close);
}

TEST_F(ProcessTest, Timer101AdvancesTheBarWhenMessagesArePumped) {
  int busy = 0;
  std::vector<int> positions;
  int pumps = 0;
  // Timers of a headless dialog do not fire by themselves; this pump delivers them. It captures
  // locals by reference, so it has to be removed before the test returns.
  platform::SetMessagePump([&] {
    ++pumps;
    process::DeliverDueTimers();
  });
  CModalProgressDlg dlg(
      [&](CModalProgressDlg* d, void*) {
        d->StartProgress(3, "Finalizing process", "Please wait", false);
        // The timer starts after StartProgress, so the messages pumped there cannot move the bar
        // yet.
        d->SetTimer(process::kTimerIndeterminate, 1);
        for (int i = 0; i < 4; ++i) {
          // Sleeps well past the 1 ms period so that the timer is surely due. The expected
          // positions advance by one for each pump, so periods missed while sleeping are not made
          // up.
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          platform::PumpMessages();
          positions.push_back(d->GetProgressBar().GetPos());
        }
        // The last sleep and pump repeat the loop's conditions with the timer stopped; the bar has
        // to stay at 1, which gives the final pair of equal positions.
        d->KillTimer(process::kTimerIndeterminate);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform::PumpMessages();
        positions.push_back(d->GetProgressBar().GetPos());
        d->EndProcess();
      },
      nullptr, &busy, nullptr);
  dlg.DoModal(*runner);
  platform::SetMessagePump(nullptr);
  EXPECT_EQ(positions, (std::vector<int>{1, 2, 0, 1, 1}));
  EXPECT_TRUE(runner->TimerWasStarted(process::kTimerIndeterminate));
  // The worker pumps five times itself; StartProgress may add more, so the count has only a lower
  // bound.
  EXPECT_GT(pumps, 4);
}

// Calls DoModal without a runner, so the installed one is used: the recorder within the scope, the
// previous one after it.
TEST_F(ProcessTest, InstalledRunnerIsUsedAndRestored) {
  process::testing::CountingProcess p;
  {
    process::ScopedProgressRunner scoped(runner);
    CModalProgressDlg dlg(&process::testing::CountingProcess::Worker, &p, &p.m_bBusy, &p.m_bAbort);
    dlg.DoModal();
  }
  EXPECT_EQ(runner->runs, 1);
  EXPECT_NE(&process::GetProgressRunner(), runner.get());
  // Headless without recording: the same body runs to its end.
  process::testing::CountingProcess q;
  CModalProgressDlg dlg(&process::testing::CountingProcess::Worker, &q, &q.m_bBusy, &q.m_bAbort);
  EXPECT_EQ(dlg.DoModal(), process::kDialogOk);
  EXPECT_EQ(q.done.size(), 4u);
  // Still one run: the second dialog did not go through the recorder.
  EXPECT_EQ(runner->runs, 1);
}

// Watches the status bar, which the worker drives separately from the dialog's own bar. It is
// shared by the program, so the observer must be detached before the locals it uses go away.
TEST_F(ProcessTest, StatusBarFollowsTheProcessAndIsResetAtTheEnd) {
  process::testing::CountingProcess p;
  std::vector<int> seen;
  struct Watch : process::ProgressBar::Observer {
    std::vector<int>* seen;
    // Reading the position from the callback works because the bar releases its state lock before
    // it notifies.
    void ProgressBarChanged() override { seen->push_back(process::StatusProgressBar().GetPos()); }
  } watch;
  watch.seen = &seen;
  process::StatusProgressBar().SetObserver(&watch);
  Run(p);
  process::StatusProgressBar().SetObserver(nullptr);
  const auto state = process::StatusProgressBar().Get();
  EXPECT_EQ(state.position, 0);
  EXPECT_EQ(state.text, "");
  // The worker resets only position and text, so the range of four items remains.
  EXPECT_EQ(state.upper, 4);
  // The worker does not set this flag and Start leaves it alone, so it has to be on in the status
  // bar already.
  EXPECT_TRUE(state.showRemaining);
  // Position 3 is the last item's index; the reset to 0 follows it, so only the collected
  // positions can prove it was shown.
  EXPECT_NE(std::find(seen.begin(), seen.end(), 3), seen.end());
}

}  // namespace

}  // namespace pixolt
