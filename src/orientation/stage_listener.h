#pragma once
// The engine's progress reports shown in a progress dialog: its bar, status text and percent
// text follow the engine's stages, from whichever thread the engine reports.

#include "engine/bundler.h"

namespace pixolt {

namespace process {
class CModalProgressDlg;
}

namespace orientation {

class DialogBundlerListener : public CBundlerListener {
 public:
  explicit DialogBundlerListener(process::CModalProgressDlg& dlg);

 private:
  class Bar : public CBundlerListener::ProgressBar {
   public:
    explicit Bar(process::CModalProgressDlg& dlg) : m_dlg(dlg) {}
    void SetRange(int lower, int upper) override;
    void SetPos(int pos) override;

   private:
    process::CModalProgressDlg& m_dlg;
  };
  class Label : public CBundlerListener::TextLabel {
   public:
    Label(process::CModalProgressDlg& dlg, bool percent) : m_dlg(dlg), m_bPercent(percent) {}
    void SetText(const std::string& text) override;

   private:
    process::CModalProgressDlg& m_dlg;
    bool m_bPercent;
  };

  Bar m_bar;
  Label m_status;
  Label m_percent;
};

// The engine's log callback: its lines go to the output log (from the engine's threads they
// wait for the interface thread, which hands them on while it pumps).
void LogEngineLine(const std::string& line);

// Sets the scene's busy flag for the duration of an engine call (the view draws nothing and
// takes no input meanwhile) and clears it however the call ends.
class SceneBusy {
 public:
  explicit SceneBusy(int& flag) : m_flag(flag) { m_flag = 1; }
  ~SceneBusy() { m_flag = 0; }
  SceneBusy(const SceneBusy&) = delete;
  SceneBusy& operator=(const SceneBusy&) = delete;

 private:
  int& m_flag;
};

}  // namespace orientation

}  // namespace pixolt
