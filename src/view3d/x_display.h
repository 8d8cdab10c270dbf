#pragma once

namespace pixolt {

// Whether an X display can be opened. Kept apart: Xlib's macros clash with Eigen.
//
// The first connection that succeeds stays open until the program ends: an X server resets
// when its last client leaves, and a renderer connecting just after this check would then be
// refused while the server starts over.

namespace view3d {
bool XDisplayAvailable();
}  // namespace view3d

}  // namespace pixolt
