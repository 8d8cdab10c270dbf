#pragma once
// A small process over a few items, written as every process is written (log lines, status
// bar, StartProgress/StepProgress, abort check between items, interruption message). The
// tests run this one body under the recording runner, the terminal and the Qt dialog.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/status_progress.h"
#include "support/stopwatch.h"

namespace pixolt {

namespace process::testing {

struct CountingProcess {
  int m_bBusy = 0;
  int m_bAbort = 0;
  int items = 4;
  std::chrono::milliseconds itemTime{0};
  std::vector<int> done;
  bool interrupted = false;

  static std::string ItemText(int i, int n) {
    return "Counting item " + std::to_string(i + 1) + "/" + std::to_string(n) + "...";
  }

  static void Worker(CModalProgressDlg* dlg, void* argument) {
    auto& p = *static_cast<CountingProcess*>(argument);
    const int n = p.items;
    ResetProcessReferenceTime();
    support::StartTimer();
    ProgressBar& status = StatusProgressBar();
    status.Start(n, "Counting items");
    LogMessage("Start counting items...");
    dlg->StartProgress(n, "Counting items", "", true);
    for (int i = 0; i < n; ++i) {
      platform::PumpMessages();
      if (p.m_bAbort) {
        dlg->EndProcess();
        LogMessage("Process canceled by user...");
        status.SetPos(0);
        p.m_bBusy = 0;
        p.m_bAbort = 0;
        p.interrupted = true;
        platform::GetPrompt().Message("Process interrupted", platform::Icon::Information);
        return;
      }
      status.SetPos(i);
      const std::string text = ItemText(i, n);
      LogMessage(text);
      dlg->StepProgress(i, text, true);
      std::this_thread::sleep_for(p.itemTime);
      p.done.push_back(i);
    }
    status.SetPos(0);
    status.SetText("");
    dlg->EndProcess();
    LogMessage("End counting items. Elapsed time: " + support::GetElapsedTime());
    support::ResetTimer();
  }
};

}  // namespace process::testing

}  // namespace pixolt
