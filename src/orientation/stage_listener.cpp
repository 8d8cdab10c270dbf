#include "orientation/stage_listener.h"

#include "process/log.h"
#include "process/progress.h"

namespace pixolt {

namespace orientation {

// The members are built before the base class gets pointers to them only in name: the base
// stores the pointers and calls nothing through them until the engine reports.
DialogBundlerListener::DialogBundlerListener(process::CModalProgressDlg& dlg)
    : CBundlerListener(&m_bar, &m_status, &m_percent),
      m_bar(dlg),
      m_status(dlg, false),
      m_percent(dlg, true) {}

void DialogBundlerListener::Bar::SetRange(int lower, int upper) {
  m_dlg.GetProgressBar().SetRange(lower, upper);
}

void DialogBundlerListener::Bar::SetPos(int pos) {
  m_dlg.GetProgressBar().SetPos(pos);
}

void DialogBundlerListener::Label::SetText(const std::string& text) {
  if (m_bPercent)
    m_dlg.SetPercentText(text);
  else
    m_dlg.SetText(text);
}

void LogEngineLine(const std::string& line) {
  process::LogMessage(line);
}

}  // namespace orientation

}  // namespace pixolt
