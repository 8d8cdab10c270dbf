/*
 * Shows running processes on a terminal and turns Ctrl+C into a question to the innermost dialog.
 * RunModal keeps a stack of dialogs and holds the signal handler for the outermost one. Progress
 * callbacks draw the bar or leave it pending, and Pump, on the main thread, later draws what is
 * pending and answers a counted Ctrl+C. The mutex guards the drawing state and the stack, and is
 * released before any call that may come back here.
 */
#include "cli/terminal_progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "platform/prompt.h"

namespace pixolt {

namespace cli {

namespace {
constexpr int kBarCells = 24;
constexpr std::chrono::milliseconds kRedrawPeriod{100};
// Carriage return, then the ANSI sequence that clears to the end of the line, so a shorter bar
// leaves no tail of a longer one.
constexpr const char* kEraseLine = "\r\x1b[K";

std::atomic<int> g_interrupts{0};
// Taken during static initialisation, so it is the thread that starts the program. Pump compares
// against it.
const std::thread::id g_mainThread = std::this_thread::get_id();

extern "C" void OnSigInt(int) {
  TerminalProgress::Interrupt();
}

// Ctrl+C is the Abort button only while a process runs.
class InterruptScope {
 public:
  InterruptScope() {
    struct sigaction action {};
    action.sa_handler = &OnSigInt;
    sigemptyset(&action.sa_mask);
    m_bInstalled = sigaction(SIGINT, &action, &m_previous) == 0;
    // A count left from an earlier process would make the next Ctrl+C pass for the second one and
    // end the program.
    g_interrupts = 0;
  }
  ~InterruptScope() {
    if (m_bInstalled) sigaction(SIGINT, &m_previous, nullptr);
  }

 private:
  struct sigaction m_previous {};
  bool m_bInstalled = false;
};

// Falls back to 80 columns when stderr is no terminal or reports 20 columns or fewer.
int TerminalWidth() {
  winsize ws{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col;
  return 80;
}
}  // namespace

TerminalProgress::TerminalProgress(Options options) : m_options(options) {}

// Runs inside the signal handler, so it takes no lock and prints nothing. fetch_add returns the
// old count: 0 for the first Ctrl+C, which waits for Pump, and 1 for the second, which restores
// the default action and raises the signal again.
void TerminalProgress::Interrupt() {
  // A second Ctrl+C before the first was answered ends the program as usual.
  if (g_interrupts.fetch_add(1) >= 1) {
    std::signal(SIGINT, SIG_DFL);
    std::raise(SIGINT);
  }
}

int TerminalProgress::RunModal(process::CModalProgressDlg& dlg) {
  // Nested dialogs share the outer one's handler.
  std::unique_ptr<InterruptScope> interrupts;
  {
    // Held only for the stack. The callbacks made while the dialog runs lock the same
    // non-recursive mutex, so keeping it would deadlock.
    std::lock_guard lock(m_mutex);
    if (m_dialogs.empty()) interrupts = std::make_unique<InterruptScope>();
    m_dialogs.push_back(&dlg);
  }
  int result;
  try {
    result = HeadlessProgressRunner::RunModal(dlg);
  } catch (...) {
    std::lock_guard lock(m_mutex);
    // The dialog must leave the stack on this path too, or Pump and AddLine would go on using a
    // pointer to a dead object.
    m_dialogs.pop_back();
    throw;
  }
  std::lock_guard lock(m_mutex);
  m_dialogs.pop_back();
  return result;
}

void TerminalProgress::AddLine(const std::string& line) {
  std::lock_guard lock(m_mutex);
  // Read before Erase, which clears m_bDrawn. The bar comes back below the line only if it was on
  // screen before.
  const bool redraw = m_bDrawn;
  Erase();
  *m_options.out << line;
  if (line.empty() || line.back() != '\n') *m_options.out << '\n';
  m_options.out->flush();
  if (redraw && !m_dialogs.empty()) Draw(*m_dialogs.back(), true);
}

void TerminalProgress::Pump() {
  // Timers and Ctrl+C belong to the thread that runs the dialogs.
  if (std::this_thread::get_id() != g_mainThread) return;
  // Called without the mutex, because a timer that logs or reports progress would lock it again.
  process::DeliverDueTimers();
  {
    std::lock_guard lock(m_mutex);
    if (m_bPending && !m_dialogs.empty()) Draw(*m_dialogs.back(), false);
  }
  if (g_interrupts.load() == 0) {
    m_bToldNoAbort = false;
    return;
  }
  process::CModalProgressDlg* dlg = Innermost();
  if (!dlg) {
    // No dialog is left to ask, so the request is dropped.
    g_interrupts = 0;
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    Erase();
  }
  if (!dlg->GetTexts().abortEnabled) {
    // Left pending: the next Ctrl+C stops the program. Said once, not at every pump.
    if (!m_bToldNoAbort)
      *m_options.err << "This process cannot be aborted; press Ctrl+C again to stop the program."
                     << std::endl;
    m_bToldNoAbort = true;
    return;
  }
  {
    // The process goes on while the question waits: its bar must not be drawn over it.
    std::lock_guard lock(m_mutex);
    m_bAsking = true;
  }
  // Asked without the mutex, so other threads can still log and report steps. The count stays
  // above zero until the answer, so a Ctrl+C during the question ends the program.
  dlg->OnAbort();
  g_interrupts = 0;
  std::lock_guard lock(m_mutex);
  m_bAsking = false;
}

void TerminalProgress::Changed(process::CModalProgressDlg& dlg) {
  std::lock_guard lock(m_mutex);
  if (m_options.interactive) {
    Draw(dlg, false);
    return;
  }
  const process::ProgressBar::State bar = dlg.GetProgressBar().Get();
  if (bar.upper <= bar.lower) return;
  // Integer division rounds down: position 3 of 0 to 4 gives 30 / 4 = 7, printed as 70%. A tenth
  // already reported, or a step backwards, prints nothing.
  const int tenth = std::clamp((bar.position - bar.lower) * 10 / (bar.upper - bar.lower), 0, 10);
  if (tenth <= m_nLastTenth) return;
  m_nLastTenth = tenth;
  *m_options.err << m_strCaption << ": " << tenth * 10 << "%" << std::endl;
}

void TerminalProgress::StartProgress(process::CModalProgressDlg& dlg, int, const std::string& caption,
                                     const std::string&, bool) {
  std::lock_guard lock(m_mutex);
  m_strCaption = caption;
  m_nLastTenth = 0;
  if (m_options.interactive)
    Draw(dlg, true);
  else
    *m_options.err << caption << ": 0%" << std::endl;
}

void TerminalProgress::Closed(process::CModalProgressDlg&, int) {
  std::lock_guard lock(m_mutex);
  Erase();
}

std::string TerminalProgress::BarLine(process::CModalProgressDlg& dlg) const {
  const process::CModalProgressDlg::Texts texts = dlg.GetTexts();
  process::ProgressBar& bar = dlg.GetProgressBar();
  const process::ProgressBar::State state = bar.Get();
  const int span = state.upper - state.lower;
  // Position 3 of 4 fills 3 * 24 / 4 = 18 cells. An empty range shows an empty bar instead of
  // dividing by zero.
  const int filled =
      span > 0 ? std::clamp((state.position - state.lower) * kBarCells / span, 0, kBarCells) : 0;
  std::string line = texts.caption + " [" + std::string(filled, '#') + std::string(kBarCells - filled, '.') +
                     "] " + texts.percent;
  const std::string barText = bar.DisplayText();
  if (!barText.empty()) line += "  " + barText;
  if (!texts.text.empty()) line += "  " + texts.text;
  // The erase sequence clears one row only, so the bar must stay on one: breaks become blanks, and
  // the text stops one short of the width to keep the terminal from wrapping.
  std::replace(line.begin(), line.end(), '\n', ' ');
  if (int(line.size()) > m_options.width - 1) line.resize(std::max(0, m_options.width - 1));
  return line;
}

void TerminalProgress::Draw(process::CModalProgressDlg& dlg, bool force) {
  // A closed dialog is off the screen even while its worker finishes.
  if (!m_options.interactive || dlg.IsEnded()) return;
  if (m_bAsking) {
    m_bPending = true;  // drawn by the first pump after the answer
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // The first draw after an erase is not held back; only redraws of a visible bar wait for the
  // period.
  if (!force && m_bDrawn && now - m_lastDraw < kRedrawPeriod) {
    m_bPending = true;  // drawn by the next pump after the period
    return;
  }
  m_lastDraw = now;
  m_bPending = false;
  *m_options.err << kEraseLine << BarLine(dlg) << std::flush;
  m_bDrawn = true;
}

void TerminalProgress::Erase() {
  // A held-back change belongs to the bar being removed and must not bring it back at the next
  // pump.
  m_bPending = false;
  if (!m_bDrawn) return;
  *m_options.err << kEraseLine << std::flush;
  m_bDrawn = false;
}

process::CModalProgressDlg* TerminalProgress::Innermost() {
  std::lock_guard lock(m_mutex);
  return m_dialogs.empty() ? nullptr : m_dialogs.back();
}

void InstallTerminalProcesses() {
  // Static because the sink is registered as a raw pointer and the pump uses the object as long as
  // the program runs. Whether the bar is interactive depends on stderr, so redirecting stdout
  // alone keeps it.
  static const std::shared_ptr<TerminalProgress> terminal = std::make_shared<TerminalProgress>(
      TerminalProgress::Options{&std::cout, &std::cerr, ::isatty(STDERR_FILENO) != 0, TerminalWidth()});
  process::SetProgressRunner(terminal);
  process::SetOutputSink(terminal.get());
  platform::SetMessagePump([] { terminal->Pump(); });
}

}  // namespace cli

}  // namespace pixolt
