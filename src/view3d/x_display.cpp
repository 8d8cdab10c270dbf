/*
 * A mutex-guarded static keeps the opened connection, so success is remembered, while a failed
 * open is tried again on the next call.
 */
#include "view3d/x_display.h"

#include <X11/Xlib.h>

#include <mutex>

namespace pixolt {

namespace view3d {
bool XDisplayAvailable() {
  static std::mutex mutex;
  static Display* held = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (held) return true;
  held = XOpenDisplay(nullptr);
  return held != nullptr;
}
}  // namespace view3d

}  // namespace pixolt
