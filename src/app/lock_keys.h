#pragma once
// The states of the Caps Lock, Num Lock and Scroll Lock indicators, for the status bar.
// Kept apart: Xlib's macros clash with Qt's and Eigen's names.

#include <optional>

namespace pixolt {

namespace app {

struct LockKeys {
  bool caps = false;
  bool num = false;
  bool scroll = false;
};

// Nothing when the keyboard cannot be asked (no X display).
std::optional<LockKeys> ReadLockKeys();

}  // namespace app

}  // namespace pixolt
