#pragma once
// The progress bar in the main frame's status bar. Processes and long document operations
// drive it here without knowing about a window: the main frame observes it and draws it
// (ProgressBar::SetObserver); without a main frame nobody does and it only keeps its state.

#include "process/progress_bar.h"

namespace pixolt {

namespace process {

ProgressBar& StatusProgressBar();

}  // namespace process

}  // namespace pixolt
