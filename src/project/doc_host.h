#pragma once
// What the project document asks of the window around it (main frame, output pane). The GUI
// installs its own host; without one (command line, tests) these calls do nothing.

#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;

class CDocumentHost {
 public:
  virtual ~CDocumentHost() = default;
  // Status bar pane 315 (image counts) and 381 (coordinates).
  virtual void SetStatusText(int /*pane*/, const std::string& /*text*/) {}
  // Point-size control of the main frame.
  virtual void SetPointSize(double /*size*/) {}
  // Hides the floating image preview window.
  virtual void HideImagePreview() {}
  // Recent-file list.
  virtual void AddRecentFile(const std::string& /*path*/) {}
  // Wait cursor on/off.
  virtual void SetWaitCursor(bool /*on*/) {}
  // The images pane of the project shows the records anew (orientation flags changed).
  virtual void RefreshImages(CPixoltDoc& /*doc*/) {}
  // The short report of a finished command, one line per entry.
  virtual void ShowShortReport(const std::vector<std::string>& /*lines*/) {}
};

CDocumentHost& GetDocumentHost();
void SetDocumentHost(CDocumentHost* host);  // null restores the silent host

}  // namespace pixolt
