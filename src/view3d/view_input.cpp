/*
 * Plain functions without state that turn keys, buttons and wheel deltas into a cursor choice, a
 * character filter and a new camera pose. A wheel event passes through WheelNotches first, and its
 * result goes to ZoomAbout.
 */
#include "view3d/view_input.h"

#include <cmath>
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
  // The null character needs its own test, since strchr would find the string's terminator and
  // report a match.
  return c != '\0' && std::strchr("qQeEjJpPfFsSmMwW3", c) != nullptr;
}

double WheelNotches(int angleDeltaY) {
  return angleDeltaY / 120.0;
}

// Every distance to the anchor is divided by the factor. With one notch (1.2), an eye 12 units
// from the anchor ends 10 away; in parallel projection an anchor 6 from the focal point shifts
// both points by 1, leaving 5.
CameraPose ZoomAbout(const CameraPose& pose, const std::array<double, 3>& anchor, double notches,
                     bool parallel) {
  const double factor = std::pow(kWheelZoomPerNotch, notches);
  CameraPose zoomed = pose;
  if (parallel) {
    zoomed.parallelScale = pose.parallelScale / factor;
    // Shift sideways so the anchor stays under the cursor; the distance does not matter here.
    for (int i = 0; i < 3; ++i) {
      const double shift = (anchor[i] - pose.focalPoint[i]) * (1.0 - 1.0 / factor);
      zoomed.focalPoint[i] = pose.focalPoint[i] + shift;
      zoomed.position[i] = pose.position[i] + shift;
    }
    return zoomed;
  }
  for (int i = 0; i < 3; ++i) {
    zoomed.position[i] = anchor[i] + (pose.position[i] - anchor[i]) / factor;
    zoomed.focalPoint[i] = anchor[i] + (pose.focalPoint[i] - anchor[i]) / factor;
  }
  return zoomed;
}
}  // namespace view3d

}  // namespace pixolt
