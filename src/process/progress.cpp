#include "process/progress.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "platform/prompt.h"

namespace pixolt {

namespace process {

// ---- the program's runner ----

namespace {
std::mutex g_runnerMutex;
std::shared_ptr<ProgressRunner>& RunnerSlot() {
  static std::shared_ptr<ProgressRunner> runner = std::make_shared<HeadlessProgressRunner>();
  return runner;
}
std::shared_ptr<ProgressRunner> CurrentRunner() {
  std::lock_guard lock(g_runnerMutex);
  return RunnerSlot();
}
}  // namespace

ProgressRunner& GetProgressRunner() {
  return *CurrentRunner();
}

std::shared_ptr<ProgressRunner> SetProgressRunner(std::shared_ptr<ProgressRunner> runner) {
  std::lock_guard lock(g_runnerMutex);
  auto previous = std::move(RunnerSlot());
  RunnerSlot() = runner ? std::move(runner) : std::make_shared<HeadlessProgressRunner>();
  return previous;
}

// ---- the dialog ----

CModalProgressDlg::CModalProgressDlg(ProcessWorker worker, void* argument, int* running, int* abort)
    : m_pfnWorker(std::move(worker)), m_pArgument(argument), m_pRunning(running), m_pAbort(abort) {
  m_bar.SetObserver(this);
}

CModalProgressDlg::~CModalProgressDlg() {
  m_bar.SetObserver(nullptr);
}

int CModalProgressDlg::DoModal() {
  // Held for the whole run, so that installing another runner meanwhile cannot free this one.
  const std::shared_ptr<ProgressRunner> runner = CurrentRunner();
  return DoModal(*runner);
}

int CModalProgressDlg::DoModal(ProgressRunner& runner) {
  const int result = runner.RunModal(*this);
  if (m_workerError) std::rethrow_exception(std::exchange(m_workerError, nullptr));
  return result;
}

void CModalProgressDlg::StartProgress(int range, const std::string& caption, const std::string& text,
                                      bool showRemaining) {
  m_bar.SetRange(0, range);
  m_bar.SetPos(0);
  m_bar.SetStartTime();
  m_bar.SetShowRemaining(showRemaining);
  m_bar.SetText("Starting");
  {
    std::lock_guard lock(m_mutex);
    m_texts.percent = "0%";
    m_texts.text = text;
    m_texts.caption = caption;
  }
  m_nLastPos = -1;
  if (ProgressDisplay* display = Display()) display->OnStartProgress(range, caption, text, showRemaining);
  NotifyChanged();
  platform::PumpMessages();
}

void CModalProgressDlg::StepProgress(int position, const std::string& text, bool force) {
  if (position == m_nLastPos && !force) return;
  m_bar.SetPos(position);
  const ProgressBar::State bar = m_bar.Get();
  const std::string percent = PercentText(position, bar.lower, bar.upper);
  // "Starting" only until the run moves; then the bar shows the remaining time when it has one
  // and nothing else (the percentage has its own label).
  m_bar.SetText("");
  {
    std::lock_guard lock(m_mutex);
    m_texts.percent = percent;
    m_texts.text = text;
  }
  m_nLastPos = position;
  if (ProgressDisplay* display = Display()) display->OnStepProgress(position, text);
  NotifyChanged();
  platform::PumpMessages();
}

void CModalProgressDlg::EndProcess() {
  if (m_pRunning) *m_pRunning = 0;
  {
    std::lock_guard lock(m_mutex);
    m_bEnded = true;
  }
  if (ProgressDisplay* display = Display()) display->OnEndProcess();
  Close(kDialogOk);
}

void CModalProgressDlg::SetTimer(int id, int elapseMs) {
  if (ProgressDisplay* display = Display()) display->StartTimer(id, elapseMs);
}

void CModalProgressDlg::KillTimer(int id) {
  if (ProgressDisplay* display = Display()) display->StopTimer(id);
}

void CModalProgressDlg::SetText(const std::string& text) {
  {
    std::lock_guard lock(m_mutex);
    m_texts.text = text;
  }
  NotifyChanged();
}

void CModalProgressDlg::SetPercentText(const std::string& text) {
  {
    std::lock_guard lock(m_mutex);
    m_texts.percent = text;
  }
  NotifyChanged();
}

std::shared_ptr<PumpTarget> CModalProgressDlg::GetPumpTarget() {
  ProgressDisplay* display = Display();
  std::shared_ptr<PumpTarget> target = display ? display->GetPumpTarget() : nullptr;
  return target ? target : std::make_shared<NullPumpTarget>();
}

void CModalProgressDlg::Attach(ProgressDisplay* display) {
  std::lock_guard lock(m_displayMutex);
  m_pDisplay = display;
}

void CModalProgressDlg::OnInitDialog() {
  if (m_pRunning) *m_pRunning = 1;
  if (m_pAbort) *m_pAbort = 0;
  {
    std::lock_guard lock(m_mutex);
    m_texts.abortEnabled = m_pAbort != nullptr;
  }
  NotifyChanged();
  if (!m_pfnWorker) {
    {
      std::lock_guard lock(m_mutex);
      m_bEnded = true;
    }
    // Nothing will run, so nothing may stay marked as running (New and Open would refuse).
    if (m_pRunning) *m_pRunning = 0;
    Close(kDialogCancel);
    return;
  }
  SetTimer(kTimerRunWorker, kTimerRunWorkerMs);
}

void CModalProgressDlg::OnTimer(int id) {
  if (id == kTimerIndeterminate) {
    m_bar.StepIndeterminate();
    platform::PumpMessages();
    return;
  }
  if (id != kTimerRunWorker) return;
  KillTimer(kTimerRunWorker);
  if (m_bWorkerStarted) return;
  m_bWorkerStarted = true;
  try {
    m_pfnWorker(this, m_pArgument);
  } catch (...) {
    // Never through the window's event loop: DoModal hands it on once the dialog is gone.
    m_workerError = std::current_exception();
  }
  // A worker that returns without ending its dialog would leave the program modal and busy
  // for good; its process is over, so the dialog ends as EndProcess would end it.
  if (!IsEnded()) EndProcess();
}

void CModalProgressDlg::OnAbort() {
  {
    std::lock_guard lock(m_mutex);
    if (!m_texts.abortEnabled || m_bEnded || !m_pAbort) return;
  }
  if (!platform::GetPrompt().Ask(kAbortQuestion, platform::Icon::Question)) return;
  *m_pAbort = 1;
  {
    std::lock_guard lock(m_mutex);
    m_texts.abortEnabled = false;
  }
  NotifyChanged();
}

CModalProgressDlg::Texts CModalProgressDlg::GetTexts() const {
  std::lock_guard lock(m_mutex);
  return m_texts;
}

bool CModalProgressDlg::IsEnded() const {
  std::lock_guard lock(m_mutex);
  return m_bEnded;
}

void CModalProgressDlg::ProgressBarChanged() {
  NotifyChanged();
}

void CModalProgressDlg::NotifyChanged() {
  std::lock_guard lock(m_displayMutex);
  if (m_pDisplay) m_pDisplay->Changed();
}

void CModalProgressDlg::Close(int result) {
  if (ProgressDisplay* display = Display()) display->Close(result);
}

ProgressDisplay* CModalProgressDlg::Display() const {
  // Attach and every caller but Changed run on the interface thread: the pointer cannot go
  // stale between reading and using it.
  std::lock_guard lock(m_displayMutex);
  return m_pDisplay;
}

// ---- headless runs ----

class HeadlessProgressRunner::Session : public ProgressDisplay {
 public:
  using Clock = std::chrono::steady_clock;

  Session(HeadlessProgressRunner& runner, CModalProgressDlg& dlg) : m_runner(runner), m_dlg(dlg) {
    std::lock_guard lock(Mutex());
    List().push_back(this);
  }
  ~Session() override {
    std::lock_guard lock(Mutex());
    List().erase(std::find(List().begin(), List().end(), this));
  }

  void Changed() override { m_runner.Changed(m_dlg); }
  void Close(int result) override {
    if (!m_bClosed) {
      m_bClosed = true;
      m_nResult = result;
      m_runner.Closed(m_dlg, result);
    }
  }
  void StartTimer(int id, int elapseMs) override {
    {
      std::lock_guard lock(Mutex());
      m_timers[id] = Timer{std::chrono::milliseconds(std::max(elapseMs, 1)),
                           Clock::now() + std::chrono::milliseconds(elapseMs)};
    }
    m_runner.TimerStarted(m_dlg, id, elapseMs);
  }
  void StopTimer(int id) override {
    bool had;
    {
      std::lock_guard lock(Mutex());
      had = m_timers.erase(id) > 0;
    }
    if (had) m_runner.TimerStopped(m_dlg, id);
  }
  void OnStartProgress(int range, const std::string& caption, const std::string& text,
                       bool showRemaining) override {
    m_runner.StartProgress(m_dlg, range, caption, text, showRemaining);
  }
  void OnStepProgress(int position, const std::string& text) override {
    m_runner.StepProgress(m_dlg, position, text);
  }
  void OnEndProcess() override { m_runner.EndProcess(m_dlg); }

  bool HasTimer(int id) const {
    std::lock_guard lock(Mutex());
    return m_timers.count(id) > 0;
  }
  bool IsClosed() const { return m_bClosed; }
  int Result() const { return m_nResult; }

  // Due timers of the dialogs run on this thread (the worker timer is started by the runner).
  static std::vector<std::pair<CModalProgressDlg*, int>> TakeDue() {
    std::vector<std::pair<CModalProgressDlg*, int>> due;
    const auto now = Clock::now();
    std::lock_guard lock(Mutex());
    for (Session* s : List()) {
      if (s->m_thread != std::this_thread::get_id()) continue;
      for (auto& [id, timer] : s->m_timers) {
        if (id == kTimerRunWorker || timer.due > now) continue;
        timer.due = now + timer.period;
        due.emplace_back(&s->m_dlg, id);
      }
    }
    return due;
  }

 private:
  struct Timer {
    Clock::duration period;
    Clock::time_point due;
  };
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<Session*>& List() {
    static std::vector<Session*> list;
    return list;
  }

  HeadlessProgressRunner& m_runner;
  CModalProgressDlg& m_dlg;
  const std::thread::id m_thread = std::this_thread::get_id();
  std::map<int, Timer> m_timers;
  bool m_bClosed = false;
  int m_nResult = kDialogCancel;
};

int HeadlessProgressRunner::RunModal(CModalProgressDlg& dlg) {
  Session session(*this, dlg);
  dlg.Attach(&session);
  Opened(dlg);
  dlg.OnInitDialog();
  // No event loop to wait in: the worker starts at once and the dialog ends with it.
  if (!session.IsClosed() && session.HasTimer(kTimerRunWorker)) dlg.OnTimer(kTimerRunWorker);
  dlg.Attach(nullptr);
  return session.Result();
}

void DeliverDueTimers() {
  // A timer handler processes messages itself, which must not fire the timers again.
  thread_local bool delivering = false;
  if (delivering) return;
  delivering = true;
  for (const auto& [dlg, id] : HeadlessProgressRunner::Session::TakeDue()) dlg->OnTimer(id);
  delivering = false;
}

}  // namespace process

}  // namespace pixolt
