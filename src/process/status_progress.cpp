#include "process/status_progress.h"

namespace pixolt {

namespace process {

ProgressBar& StatusProgressBar() {
  // The status bar shows the remaining time unless a phase turns it off for a while.
  static ProgressBar& bar = []() -> ProgressBar& {
    static ProgressBar b;
    b.SetShowRemaining(true);
    return b;
  }();
  return bar;
}

}  // namespace process

}  // namespace pixolt
