#pragma once

#include <array>

namespace pixolt {

// Input rules of the 3D view that do not depend on a window system: which cursor a mouse move
// shows, whether VTK sees the buttons, which typed characters never reach VTK, and how the
// wheel zooms.

namespace view3d {
// The view's cursors, by the numbers their images are known by.
enum class ViewCursor {
  Arrow = 0,       // the system arrow
  Pan = 134,       // middle button
  Rotate = 136,    // left button
  Spin = 137,      // Ctrl + left button
  Zoom = 138,      // right button
  Recentre = 139,  // Shift + Ctrl: a click recentres
  Pick = 145,      // loaded with the others, not shown by the view itself
};
}  // namespace view3d

enum class MouseButton { None, Left, Middle, Right };

namespace view3d {
struct MoveCursorRule {
  ViewCursor cursor;
  // True when VTK must see the move without any button held (Shift + Ctrl).
  bool stripButtons;
};

// The cursor for a mouse move with these keys and the button the move carries.
MoveCursorRule CursorForMove(bool shift, bool ctrl, MouseButton button);

// VTK's built-in keys for exit, joystick, pick, fly-to, surface, wireframe, stereo and
// animation are not passed on: "q", "e", "j", "p", "f", "s", "m", "w" in both cases, and "3".
bool IsSwallowedChar(char c);

// The wheel zooms about the point under the cursor, as most 3D programs do: that point stays
// where it is on the screen while everything else moves towards it (or away).
struct CameraPose {
  std::array<double, 3> position;
  std::array<double, 3> focalPoint;
  double parallelScale = 1.0;  // half the view height, parallel projection only
};
// Each notch (120 eighths of a degree of Qt's angle delta) magnifies by this factor.
inline constexpr double kWheelZoomPerNotch = 1.2;
// Wheel notches of a Qt angle delta; positive when the wheel turns away from the user (zoom in).
double WheelNotches(int angleDeltaY);
// The camera after zooming by `notches` about `anchor`: a perspective camera moves towards the
// anchor (position and focal point both, so the anchor keeps its place on the screen), a
// parallel one shrinks its scale and shifts the same way.
CameraPose ZoomAbout(const CameraPose& pose, const std::array<double, 3>& anchor, double notches,
                     bool parallel);
}  // namespace view3d

}  // namespace pixolt
