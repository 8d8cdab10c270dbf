#include "view3d/view_input.h"

#include <cstring>

namespace pixolt {

namespace view3d {
MoveCursorRule CursorForMove(bool shift, bool ctrl, MouseButton button) {
  if (shift && ctrl) return {ViewCursor::Recentre, true};
  if (ctrl) return {button == MouseButton::Left ? ViewCursor::Spin : ViewCursor::Arrow, false};
  switch (button) {
    case MouseButton::Left:
      return {ViewCursor::Rotate, false};
    case MouseButton::Middle:
      return {ViewCursor::Pan, false};
    case MouseButton::Right:
      return {ViewCursor::Zoom, false};
    case MouseButton::None:
      break;
  }
  return {ViewCursor::Arrow, false};
}

bool IsSwallowedChar(char c) {
  return c != '\0' && std::strchr("qQeEjJpPfFsSmMwW3", c) != nullptr;
}
}  // namespace view3d

}  // namespace pixolt
