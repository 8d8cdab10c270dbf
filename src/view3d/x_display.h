#pragma once
// Whether an X display can be opened. Kept apart: Xlib's macros clash with Eigen.

bool XDisplayAvailable();
