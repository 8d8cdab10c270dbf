/*
 * Drives TerminalProgress through real modal dialogs, with string streams in place of the
 * terminal. Use installs the object as runner, output sink and message pump, together with a
 * scripted prompt, and TearDown takes them out again. Workers report steps, pump messages and
 * raise SIGINT on themselves. The tests then compare the two streams, the prompt's log and the
 * worker's own counters.
 */
#include "cli/terminal_progress.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <thread>

#include "platform/prompt.h"
#include "process/progress_test_process.h"

namespace pixolt {

namespace {

using cli::TerminalProgress;

class TerminalProgressTest : public ::testing::Test {
 protected:
  // Each test calls this first, as the terminal and the prompt do not exist before. The width of
  // 200 keeps the bar's text from being cut.
  void Use(bool interactive) {
    terminal = std::make_shared<TerminalProgress>(TerminalProgress::Options{&out, &err, interactive, 200});
    scoped = std::make_unique<process::ScopedProgressRunner>(terminal);
    process::SetOutputSink(terminal.get());
    platform::SetMessagePump([this] { terminal->Pump(); });
    prompt = std::make_shared<platform::ScriptedPrompt>();
    platform::SetPrompt(prompt);
  }
  void TearDown() override {
    // The pump captures this fixture and the sink is a raw pointer to the terminal, so both are
    // unhooked before the members are destroyed.
    platform::SetMessagePump(nullptr);
    platform::SetPrompt(nullptr);
    process::SetOutputSink(nullptr);
    scoped.reset();
  }

  std::ostringstream out, err;
  std::shared_ptr<TerminalProgress> terminal;
  std::unique_ptr<process::ScopedProgressRunner> scoped;
  std::shared_ptr<platform::ScriptedPrompt> prompt;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(TerminalProgressTest, LogLinesOnStdoutAndAProgressLinePerTenthOnStderr) {
  Use(false);
  process::testing::CountingProcess p;
  process::CModalProgressDlg dlg(&process::testing::CountingProcess::Worker, &p, &p.m_bBusy, &p.m_bAbort);
  EXPECT_EQ(dlg.DoModal(), process::kDialogOk);
  EXPECT_EQ(p.done.size(), 4u);
  // Four items give quarters, and tenths are rounded down: 10 / 4 = 2, 20 / 4 = 5 and 30 / 4 = 7.
  EXPECT_EQ(Lines(err.str()), (std::vector<std::string>{"Counting items: 0%", "Counting items: 20%",
                                                        "Counting items: 50%", "Counting items: 70%"}));
  const auto lines = Lines(out.str());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[0].find(" elpsd 0000:00 Start counting items... - physical RAM: "), std::string::npos);
  EXPECT_NE(lines[4].find("Counting item 4/4..."), std::string::npos);
  EXPECT_NE(lines[5].find("End counting items. Elapsed time: 00:00:"), std::string::npos);
}

TEST_F(TerminalProgressTest, BarIsDrawnInPlaceAndLeavesNoTrace) {
  Use(true);
  process::testing::CountingProcess p;
  process::CModalProgressDlg dlg(&process::testing::CountingProcess::Worker, &p, &p.m_bBusy, &p.m_bAbort);
  dlg.DoModal();
  const std::string e = err.str();
  // A quarter of the 24 cells is 6.
  EXPECT_NE(e.find("\r\x1b[KCounting items [######..................] 25%"), std::string::npos) << e;
  EXPECT_NE(e.find("Counting item 2/4..."), std::string::npos);
  // Erased when the dialog closes; log lines never share a line with it.
  EXPECT_EQ(e.substr(e.size() - 4), "\r\x1b[K");
  EXPECT_EQ(out.str().find('\r'), std::string::npos);
  EXPECT_EQ(Lines(out.str()).size(), 6u);
}

TEST_F(TerminalProgressTest, ChangeDuringALongCallIsDrawnByTheNextPump) {
  Use(true);
  int busy = 0;
  process::CModalProgressDlg dlg(
      [&](process::CModalProgressDlg* d, void*) {
        d->StartProgress(4, "Run bundle", "", false);
        // It comes within the 100 ms redraw period of the bar drawn by StartProgress, so it is
        // only marked as pending.
        d->StepProgress(3, "adjusting", false);  // right after the start: held back
        // Forgets the first bar, so that the text found at the end can only come from a later
        // draw.
        err.str("");
        // Longer than the redraw period, so that the pump is allowed to draw.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        platform::PumpMessages();  // RunPumping pumps like this while the engine works
        d->EndProcess();
      },
      nullptr, &busy, nullptr);
  dlg.DoModal();
  EXPECT_NE(err.str().find("Run bundle [##################......] 75%  adjusting"), std::string::npos)
      << err.str();
}

TEST_F(TerminalProgressTest, EarlierProjectLogIsNotPrintedAgainAndBreaksAreNotDoubled) {
  Use(false);
  // Reload prints nothing; the two lines after it show that a break is added only where the text
  // has none.
  terminal->Reload({"old line 1", "old line 2"});
  terminal->AddLine("a\n");
  terminal->AddLine("b");
  EXPECT_EQ(out.str(), "a\nb\n");
}

// A worker that gets Ctrl+C while at item 1 and stops at its next item when aborted.
struct InterruptedWorker {
  int busy = 0, abort = 0;
  int itemsDone = 0;
  static void Run(process::CModalProgressDlg* dlg, void* arg) {
    auto& w = *static_cast<InterruptedWorker*>(arg);
    dlg->StartProgress(5, "Importing images", "", true);
    for (int i = 0; i < 5; ++i) {
      // Pumped before the abort flag is read, so a Ctrl+C raised at one item is answered before
      // the next one starts.
      platform::PumpMessages();
      if (dlg->m_pAbort && *dlg->m_pAbort) break;
      dlg->StepProgress(i, "item", true);
      // The handler has already run when raise returns, but it only counts. Item 1 is therefore
      // still completed, and the question comes at the top of item 2.
      if (i == 1) std::raise(SIGINT);
      ++w.itemsDone;
    }
    dlg->EndProcess();
  }
};

TEST_F(TerminalProgressTest, CtrlCIsTheAbortButtonWithItsQuestion) {
  Use(false);
  prompt->answers = {true};
  InterruptedWorker w;
  process::CModalProgressDlg dlg(&InterruptedWorker::Run, &w, &w.busy, &w.abort);
  dlg.DoModal();
  // Items 0 and 1 are done; the flag set by the answer breaks the loop at item 2.
  EXPECT_EQ(w.itemsDone, 2);
  EXPECT_EQ(w.abort, 1);
  EXPECT_TRUE(prompt->Saw("Do you want to abort current process?"));
  // The handler belongs to the process only.
  struct sigaction now {};
  // With no new action given, sigaction only reads the current one. The default must be back once
  // the outermost dialog has returned.
  sigaction(SIGINT, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The process reports a step while Ctrl+C's question waits for its answer (the engine does, from
// its own threads): the bar stays off the question and comes back after the answer.
TEST_F(TerminalProgressTest, BarIsNotDrawnOverCtrlCsQuestion) {
  Use(true);
  struct SteppingPrompt : platform::ScriptedPrompt {
    bool Ask(const std::string& text, platform::Icon icon) override {
      const std::size_t before = err->str().size();
      // The step comes from another thread and is joined here, so this would hang if Pump still
      // held its mutex while the question is open.
      std::thread([this] { dlg->StepProgress(3, "item", true); }).join();
      // Only what was written between the two readings of the stream counts as drawn during the
      // question.
      drawnDuring = err->str().substr(before);
      return ScriptedPrompt::Ask(text, icon);
    }
    std::ostringstream* err = nullptr;
    process::CModalProgressDlg* dlg = nullptr;
    std::string drawnDuring;
  };
  auto stepping = std::make_shared<SteppingPrompt>();
  stepping->answers = {true};
  platform::SetPrompt(stepping);
  InterruptedWorker w;
  process::CModalProgressDlg dlg(&InterruptedWorker::Run, &w, &w.busy, &w.abort);
  // The prompt needs the dialog, which needs the worker, so its pointers are filled in last but
  // before DoModal can ask.
  stepping->err = &err;
  stepping->dlg = &dlg;
  dlg.DoModal();
  ASSERT_TRUE(stepping->Saw("Do you want to abort current process?"));
  EXPECT_EQ(w.abort, 1);
  EXPECT_EQ(stepping->drawnDuring.find("Importing images ["), std::string::npos) << stepping->drawnDuring;
}

TEST_F(TerminalProgressTest, CtrlCDuringAProcessWithoutAbortOnlyWarns) {
  Use(false);
  InterruptedWorker w;
  // The null abort pointer makes this a process that cannot be aborted.
  process::CModalProgressDlg dlg(&InterruptedWorker::Run, &w, &w.busy, nullptr);
  dlg.DoModal();
  EXPECT_EQ(w.itemsDone, 5);
  // The user is warned on stderr only; no question may reach the prompt.
  EXPECT_TRUE(prompt->log.empty());
  // Once, although the pending Ctrl+C is seen at every pump of the remaining items.
  const std::string text = err.str();
  const std::string warning = "This process cannot be aborted";
  ASSERT_NE(text.find(warning), std::string::npos);
  // Searching again from one past the first match proves that the warning appears exactly once.
  EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << text;
}

}  // namespace

}  // namespace pixolt
