#pragma once

namespace pixolt {

// Input rules of the 3D view that do not depend on a window system: which cursor a mouse move
// shows, whether VTK sees the buttons, and which typed characters never reach VTK.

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
}  // namespace view3d

}  // namespace pixolt
