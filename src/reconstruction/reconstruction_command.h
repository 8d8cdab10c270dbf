#pragma once
// The Reconstruct command of a project: the overwrite question, the settings, the engine under
// the progress dialog, then the log, the project information, the panes and the short report.

#include <functional>
#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;

namespace reconstruction {

// Shows the settings (the Qt dialog, or the command line's options); false on Cancel. On true
// the step is in the document (m_nStep) and the level in m_nLevel.
using SettingsChooser = std::function<bool(CPixoltDoc&)>;

// The chooser of the desktop program, installed by it; without one the profile's settings are
// taken as they are.
void SetSettingsChooser(SettingsChooser chooser);

struct ReconstructionSummary {
  int points = 0;
  int step = 0;
  int totalImages = 0;
  int reconstructedImages = 0;
  int excludedImages = 0;
  std::string processTime;
};

// The short report's six lines, in order.
std::vector<std::string> ReconstructionReportLines(const ReconstructionSummary& summary);

// 1 when a run completed; 0 when there is no eligible image, the user declined or cancelled, the
// run failed or was aborted. `threads` = 0: one pair per core.
int RunReconstruction(CPixoltDoc& doc, bool askOverwrite, int threads = 0);

}  // namespace reconstruction

}  // namespace pixolt
