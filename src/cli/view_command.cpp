// pixolt-cli view: a picture of a project's 3D scene, as the project window shows it, rendered
// off screen (cli/scene_picture.h); an X display is needed (xvfb-run without one).

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "cli/scene_picture.h"
#include "view3d/standard_view.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

// The initial values are the command's defaults, which capture_default_str also shows in the help.
struct ViewOptions {
  std::string project;
  std::string preset = "Top";
  std::string out;
  std::string size = "1280x960";
};

// "WxH" with both between 1 and 16384.
bool ParseSize(const std::string& text, int& width, int& height) {
  // The fourth conversion is there to catch trailing text: "1280x960" fills three fields and
  // passes, "1280x960p" fills four and "1280" only one, so both are refused.
  char x = 0, extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &extra) != 3 || (x != 'x' && x != 'X'))
    return false;
  return width >= 1 && height >= 1 && width <= 16384 && height <= 16384;
}

// Preset, size and project file are checked in this order before any rendering, so a mistyped
// option fails at once with a CommandError.
void RunView(const ViewOptions& options) {
  const std::optional<view3d::StandardView> preset = view3d::StandardViewFromName(options.preset);
  if (!preset) {
    throw CommandError("Unknown view preset: " + options.preset +
                       " (Top, Bottom, Front, Back, Left, Right, N-E, N-W, S-E, S-W)");
  }
  int width = 0, height = 0;
  if (!ParseSize(options.size, width, height)) throw CommandError("Invalid size: " + options.size + " (WxH)");
  std::error_code ec;
  // With the error code, a path that cannot be examined gives false instead of a filesystem
  // exception, and is reported as not found.
  if (!fs::is_regular_file(options.project, ec))
    throw CommandError("Project file not found: " + options.project);
  SaveScenePicture(options.project, *preset, width, height, options.out);
  std::cout << "Saved: " << options.out << std::endl;
}

}  // namespace

void AddViewCommand(CLI::App& app) {
  // Static because the parser writes into these fields, and the callback reads them, after this
  // function has returned.
  static ViewOptions options;
  auto* view =
      app.add_subcommand("view", "Render a project's 3D scene off screen and save it as a PNG picture");
  view->add_option("PROJECT", options.project, "Project file (.pxo or legacy .check)")->required();
  view->add_option("--preset", options.preset,
                   "View preset: Top, Bottom, Front, Back, Left, Right, N-E, N-W, S-E, S-W")
      ->capture_default_str();
  view->add_option("--out", options.out, "PNG file to write")->required();
  view->add_option("--size", options.size, "Picture size WxH in pixels")->capture_default_str();
  view->callback([] { RunView(options); });
}

}  // namespace cli

}  // namespace pixolt
