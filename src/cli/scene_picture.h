#pragma once
// A picture of a project's 3D scene as the project window shows it, rendered off screen. VTK
// renders through GLX here, so an X display is needed (xvfb-run without one).

#include <string>

namespace pixolt {

namespace view3d {
enum class StandardView;
}

namespace cli {

// True when an X display can be opened for the picture.
bool SceneDisplayAvailable();

// Opens the project and saves its scene from the preset's side as a PNG of width x height.
// Throws CommandError when there is no display, the project cannot be opened or the file cannot
// be written.
void SaveScenePicture(const std::string& project, view3d::StandardView preset, int width, int height,
                      const std::string& out);

}  // namespace cli

}  // namespace pixolt
