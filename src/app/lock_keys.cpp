#include "app/lock_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace pixolt {

namespace app {

namespace {

// One connection for the program's life: the status bar asks several times a second.
Display* KeyboardDisplay() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

bool Indicator(Display* display, Atom atom) {
  Bool on = False;
  if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return false;
  return on == True;
}

}  // namespace

std::optional<LockKeys> ReadLockKeys() {
  Display* display = KeyboardDisplay();
  if (!display) return std::nullopt;
  static const Atom caps = XInternAtom(display, "Caps Lock", False);
  static const Atom num = XInternAtom(display, "Num Lock", False);
  static const Atom scroll = XInternAtom(display, "Scroll Lock", False);
  return LockKeys{Indicator(display, caps), Indicator(display, num), Indicator(display, scroll)};
}

}  // namespace app

}  // namespace pixolt
