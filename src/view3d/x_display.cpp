#include "view3d/x_display.h"

#include <X11/Xlib.h>

bool XDisplayAvailable() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XCloseDisplay(display);
  return true;
}
