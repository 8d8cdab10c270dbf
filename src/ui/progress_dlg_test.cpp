/*
 * Drives the progress window with real event loops and checks what a user would see. The fixture
 * installs the Qt platform and runner, so DoModal opens a CProgressDlgWindow. For the abort tests
 * a timer plays the user: it ticks inside the nested loops, takes snapshots, presses Abort and
 * answers message boxes. The other tests pass small workers that inspect the window from within
 * the run, or use the bar widget alone.
 */
#include "ui/progress_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/qt_prompt.h"
#include "platform/prompt.h"
#include "process/progress_test_process.h"
#include "support/system_info.h"
#include "ui/progress_bar_widget.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace {

// QApplication keeps references to argc and argv, so both are static. An existing application is
// reused, as Qt allows only one.
void EnsureQApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "pixolt_gui_tests";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives for the whole test program
}

// Gives null when no process window is visible, which the tests also use to check that it has
// gone.
CProgressDlgWindow* FindProcessWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dlg = qobject_cast<CProgressDlgWindow*>(w); dlg && dlg->isVisible()) return dlg;
  return nullptr;
}

// grab renders the widget itself, so windows lying over it do not show in the picture.
void SaveScreenshot(QWidget* widget, const std::string& name) {
  const fs::path folder = fs::path(support::ExecutableFolder()) / "test-artefacts";
  fs::create_directories(folder);
  widget->grab().save(QString::fromStdString((folder / (name + ".png")).string()));
}

// What the user saw of the dialog at one moment.
struct Seen {
  QString title, percent, text, bar;
  bool abortEnabled = false;
  // -1 means no snapshot taken yet; the flags themselves are checked as 0 or 1, so busy < 0 serves
  // as the test.
  int busy = -1, abort = -1;
};

Seen Look(CProgressDlgWindow* w, const process::testing::CountingProcess& p) {
  return {w->windowTitle(),
          w->GetPercentLabel()->text(),
          w->GetTextLabel()->text(),
          w->GetProgressBar()->text(),
          w->GetAbortButton()->isEnabled(),
          p.m_bBusy,
          p.m_bAbort};
}

class ProgressDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application has to exist before any widget or prompt can be created.
    EnsureQApplication();
    app::InstallQtPlatform(true);
    m_runner = std::make_unique<process::ScopedProgressRunner>(std::make_shared<CQtProgressRunner>());
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp.
    m_runner.reset();
    app::UninstallQtPlatform();
    platform::SetPrompt(nullptr);
  }

  // Runs the counting process in the real dialog; a user presses Abort once item
  // `abortAfter` is done and answers the question with `yes`; message boxes get OK.
  void RunWithUser(process::testing::CountingProcess& p, std::size_t abortAfter, bool yes) {
    // Becomes null by itself when the window is destroyed, so a late tick cannot use a dead
    // pointer.
    QPointer<CProgressDlgWindow> window;
    bool answered = false;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
      // Looked for first because a message box is the active modal widget while it is open, with
      // the process window still behind it.
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        boxes.push_back(box->text());
        const bool question = box->text() == QString::fromStdString(process::kAbortQuestion);
        // The abort question fills one snapshot and a later box, such as the interruption notice,
        // the other. This assignment is unconditional, so it replaces an afterAnswer already taken
        // between the two boxes.
        if (window) (question ? atQuestion : afterAnswer) = Look(window, p);
        answered = answered || question;
        box->button(question ? (yes ? QMessageBox::Yes : QMessageBox::No) : QMessageBox::Ok)->click();
        return;
      }
      if (!window) window = FindProcessWindow();
      if (!window || !window->isVisible()) return;
      if (answered) {
        // After No there is no second box, so the first tick that sees the window again takes the
        // snapshot.
        if (afterAnswer.busy < 0) afterAnswer = Look(window, p);
        return;
      }
      // Waits for enough finished items, and the filled snapshot then prevents a second press.
      if (p.done.size() < abortAfter || beforeAbort.busy >= 0) return;
      beforeAbort = Look(window, p);
      SaveScreenshot(window, yes ? "progress_dialog_abort_yes" : "progress_dialog_abort_no");
      // Deferred: the question's own event loop must not run inside this tick.
      QTimer::singleShot(0, window->GetAbortButton(), &QPushButton::click);
    });
    user.start();
    process::CModalProgressDlg dlg(&process::testing::CountingProcess::Worker, &p, &p.m_bBusy, &p.m_bAbort);
    result = dlg.DoModal();
    user.stop();
  }

  std::unique_ptr<process::ScopedProgressRunner> m_runner;
  std::vector<QString> boxes;
  Seen beforeAbort, atQuestion, afterAnswer;
  int result = -1;
};

// Six items of 400 ms take about 2.4 s. Abort comes after the second, leaving about 1.6 s to
// answer before the work would end by itself. The worker stops between items, hence at least 2 and
// fewer than 6 done.
TEST_F(ProgressDlgTest, AbortYesInterruptsAtTheNextItem) {
  process::testing::CountingProcess p;
  p.items = 6;
  p.itemTime = std::chrono::milliseconds(400);
  RunWithUser(p, 2, true);

  // An interrupted process still closes with OK; the interruption shows in p.interrupted.
  EXPECT_EQ(result, process::kDialogOk);
  EXPECT_EQ(beforeAbort.title, "Counting items");
  EXPECT_EQ(beforeAbort.busy, 1);
  EXPECT_EQ(beforeAbort.abort, 0);
  EXPECT_TRUE(beforeAbort.abortEnabled);
  EXPECT_EQ(beforeAbort.text.toStdString().rfind("Counting item ", 0), 0u) << beforeAbort.text.toStdString();
  EXPECT_TRUE(std::regex_match(beforeAbort.percent.toStdString(), std::regex(R"(\d+%)")));
  // Both texts are accepted because the time left when the snapshot is taken depends on the
  // machine.
  EXPECT_TRUE(std::regex_match(beforeAbort.bar.toStdString(),
                               std::regex(R"(\d+ seconds? remaining|Wait for process ending)")))
      << beforeAbort.bar.toStdString();

  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "Do you want to abort current process?");
  EXPECT_EQ(atQuestion.busy, 1);
  EXPECT_EQ(atQuestion.abort, 0);
  EXPECT_EQ(boxes[1], "Process interrupted");
  // When the interruption shows, Abort is disabled and the worker has cleared both flags.
  EXPECT_FALSE(afterAnswer.abortEnabled);
  EXPECT_EQ(afterAnswer.busy, 0);
  EXPECT_EQ(afterAnswer.abort, 0);
  EXPECT_TRUE(p.interrupted);
  EXPECT_GE(p.done.size(), 2u);
  EXPECT_LT(p.done.size(), 6u);
  EXPECT_EQ(FindProcessWindow(), nullptr);
}

// Five items of 150 ms take about 750 ms, so some 600 ms remain after the first for the answer and
// for a snapshot while the worker is still busy.
TEST_F(ProgressDlgTest, AbortNoLetsTheProcessFinish) {
  process::testing::CountingProcess p;
  p.items = 5;
  p.itemTime = std::chrono::milliseconds(150);
  RunWithUser(p, 1, false);

  EXPECT_EQ(result, process::kDialogOk);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Do you want to abort current process?");
  // After No the dialog goes on as before.
  EXPECT_TRUE(afterAnswer.abortEnabled);
  EXPECT_EQ(afterAnswer.busy, 1);
  EXPECT_EQ(afterAnswer.abort, 0);
  EXPECT_FALSE(p.interrupted);
  EXPECT_EQ(p.done.size(), 5u);
  EXPECT_EQ(p.m_bBusy, 0);
}

TEST_F(ProgressDlgTest, WithoutAbortFlagTheButtonIsDisabled) {
  int busy = 0;
  // Starts as the opposite of the expected value, so a worker that never got that far fails the
  // test.
  bool enabled = true;
  QString title;
  process::CModalProgressDlg dlg(
      [&](process::CModalProgressDlg* d, void*) {
        d->StartProgress(100, "Run bundle", "", false);
        CProgressDlgWindow* w = FindProcessWindow();
        ASSERT_NE(w, nullptr);
        enabled = w->GetAbortButton()->isEnabled();
        title = w->windowTitle();
        d->EndProcess();
      },
      nullptr, &busy, nullptr);
  EXPECT_EQ(dlg.DoModal(), process::kDialogOk);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(title, "Run bundle");
  EXPECT_EQ(busy, 0);
}

TEST_F(ProgressDlgTest, Timer101KeepsTheBarMovingWithoutSteps) {
  int busy = 0;
  std::vector<int> positions;
  process::CModalProgressDlg dlg(
      [&](process::CModalProgressDlg* d, void*) {
        d->StartProgress(10, "Finalizing process", "Please wait", false);
        CProgressDlgWindow* w = FindProcessWindow();
        ASSERT_NE(w, nullptr);
        d->SetTimer(process::kTimerIndeterminate, 30);
        // Pumps until the timer has moved the bar a few times; a loaded machine may need longer.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end && w->GetProgressBar()->value() < 3) {
          platform::PumpMessages();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        positions.push_back(w->GetProgressBar()->value());
        d->KillTimer(process::kTimerIndeterminate);
        // Pumps for at least 20 x 5 = 100 ms, more than three periods of the 30 ms timer, so
        // pending updates reach the widget before the second reading.
        for (int i = 0; i < 20; ++i) {
          platform::PumpMessages();
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        positions.push_back(w->GetProgressBar()->value());
        EXPECT_EQ(w->GetTextLabel()->text(), "Please wait");
        EXPECT_EQ(w->GetProgressBar()->text(), "Starting");  // no remaining time without the flag
        d->EndProcess();
      },
      nullptr, &busy, nullptr);
  dlg.DoModal();
  ASSERT_EQ(positions.size(), 2u);
  EXPECT_GE(positions[0], 3);
  EXPECT_LE(positions[0], 9);
  // Compared with the model's own position, which shows that the widget has caught up with it.
  EXPECT_EQ(positions[1], dlg.GetProgressBar().GetPos());
}

TEST_F(ProgressDlgTest, PumpThreadRequestsReachTheDialogUntilItIsGone) {
  int busy = 0;
  // Kept outside the worker so that the target can be tried again after the window is destroyed.
  std::shared_ptr<process::PumpTarget> target;
  std::atomic<int> pumpEvents{0};
  struct Counter : QObject {
    std::atomic<int>* count;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == CProgressDlgWindow::PumpEventType()) ++*count;
      // Only counts; returning false lets the window handle the event as usual.
      return false;
    }
  } counter;
  counter.count = &pumpEvents;
  process::CModalProgressDlg dlg(
      [&](process::CModalProgressDlg* d, void*) {
        FindProcessWindow()->installEventFilter(&counter);
        target = d->GetPumpTarget();
        EXPECT_TRUE(target->IsAlive());
        std::thread queueThread([&] { target->PostPump(); });
        // PostPump merely queues the event, so the thread can finish before anything is pumped;
        // delivery happens in PumpMessages below.
        queueThread.join();
        platform::PumpMessages();
        d->EndProcess();
      },
      nullptr, &busy, nullptr);
  dlg.DoModal();
  EXPECT_EQ(pumpEvents, 1);
  EXPECT_FALSE(target->IsAlive());
  target->PostPump();  // the window is gone: nothing happens
}

// The window is closed during OnInitDialog, so Run never enters exec and returns the cancel
// result.
TEST_F(ProgressDlgTest, NoWorkerClosesWithCancelBeforeShowing) {
  int busy = 0;
  process::CModalProgressDlg dlg(nullptr, nullptr, &busy, nullptr);
  EXPECT_EQ(dlg.DoModal(), process::kDialogCancel);
  EXPECT_EQ(busy, 0);
}

TEST_F(ProgressDlgTest, StatusBarWidgetFollowsBarsMovedFromOtherThreads) {
  process::ProgressBar bar;
  bar.SetShowRemaining(false);
  // Declared after the bar and so destroyed first, while the bar it unregisters from still exists.
  CProgressBarWidget widget(bar, true);
  bar.Start(4, "Export model..");
  EXPECT_EQ(widget.maximum(), 4);
  EXPECT_EQ(widget.text(), "Export model..");
  std::thread engine([&] { bar.SetPos(3); });
  engine.join();
  // A move from another thread only queues a refresh, so it has to be delivered here; Start above
  // ran on the widget's own thread and showed at once.
  QCoreApplication::processEvents();
  EXPECT_EQ(widget.value(), 3);
  bar.Start(0, "");  // an empty range shows an empty bar, not a busy animation
  EXPECT_EQ(widget.value(), 0);
  // With both bounds 0 the widget takes max(0, 0 + 1) = 1 as its maximum.
  EXPECT_GT(widget.maximum(), widget.minimum());
}

}  // namespace

}  // namespace pixolt
