#pragma once
// What the project document asks of the window around it (main frame, output pane). The GUI
// installs its own host; without one (command line, tests) these calls do nothing.

#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;

namespace project::panes {

// The main frame's status-bar panes the document writes to. A plain enum: the panes' object
// names and the tests use the numbers, which stay as they always were.
enum StatusPane : int {
  ID_PANE_PROJECT = 315,      // image and point counts of the project in front
  ID_PANE_COORDINATES = 381,  // coordinates under the 3D view's cursor
};

}  // namespace project::panes

class CDocumentHost {
 public:
  virtual ~CDocumentHost() = default;
  virtual void SetStatusText(project::panes::StatusPane /*pane*/, const std::string& /*text*/) {}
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

namespace project {
CDocumentHost& GetDocumentHost();
void SetDocumentHost(CDocumentHost* host);  // null restores the silent host
}  // namespace project

}  // namespace pixolt
