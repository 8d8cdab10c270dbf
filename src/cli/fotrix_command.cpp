// pixolt-cli fotrix: the Build Fotrix command of a project window (one container per
// reconstructed image in the project's "Fotrix" folder), with --yes/--no answering the
// overwrite question. pixolt-cli fotrix-pick: the block coordinates seen at a pixel of a
// container, as the viewer gives them.

#include <cstdio>
#include <iostream>

#include "cli/cli_common.h"
#include "fotrix/fotrix_model.h"
#include "fotrix/fotrix_pick.h"
#include "project/pixolt_doc.h"
#include "reconstruction/fotrix_build.h"

namespace pixolt {

namespace cli {

namespace {

// Arguments of the fotrix subcommand, filled by the parser and read when its callback runs.
struct FotrixOptions {
  std::string project;
  // Also the value shown in the help text, through capture_default_str.
  int quality = 92;
};

struct PickOptions {
  std::string container;
  double x = 0.0, y = 0.0;
};

// Opens the project, passes the quality on and translates the build status into success or a
// CommandError.
void RunFotrix(const FotrixOptions& options) {
  CPixoltDoc doc;
  OpenProject(doc, options.project);
  reconstruction::FotrixBuildOptions build;
  build.jpegQuality = options.quality;
  const reconstruction::FotrixBuildResult result = reconstruction::BuildFotrixModels(doc, build);
  // There is no default case: a status added to the enum needs its own case here, otherwise the
  // command would end as if the build had succeeded.
  switch (result.status) {
    case reconstruction::FotrixBuildStatus::Completed:
      return;
    case reconstruction::FotrixBuildStatus::Declined:
      throw CommandError("Fotrix models not built: the earlier ones were kept");
    case reconstruction::FotrixBuildStatus::Aborted:
    case reconstruction::FotrixBuildStatus::CannotClear:
      throw CommandError("");
    case reconstruction::FotrixBuildStatus::BadOptions:
      throw CommandError("Bad options");
  }
}

// Needs only the container, not the project it was built from. The picker is created after the
// read status has been checked, so it works on a model that was read completely.
void RunPick(const PickOptions& options) {
  fotrix::FotrixModel model;
  const fotrix::FotrixReadStatus status = fotrix::ReadFotrixModel(options.container, model);
  if (status != fotrix::FotrixReadStatus::Ok)
    throw CommandError(fotrix::FotrixReadMessage(status, options.container));
  const fotrix::CFotrixPicker picker(model);
  // The pixel is passed on as typed, column first. The result is empty where the model gives no
  // point, and that is reported as an error so that a script never mistakes it for a coordinate.
  const auto point = picker.PickBlock(geometry::Point2(options.x, options.y));
  if (!point) throw CommandError("No 3D point at this pixel");
  char line[256];
  // Blank-separated with four decimals and nothing else on the line, so the output can be read
  // back as three numbers.
  std::snprintf(line, sizeof line, "%.4f %.4f %.4f", point->x(), point->y(), point->z());
  std::cout << line << std::endl;
}

}  // namespace

void AddFotrixCommands(CLI::App& app) {
  // Each of the two subcommands has its own static option block, since the callbacks run after
  // this function has returned.
  static FotrixOptions options;
  auto* cmd = app.add_subcommand(
      "fotrix", "Build the Fotrix model of every reconstructed image of a project (as Build Fotrix does)");
  cmd->add_option("PROJECT", options.project, "Project file (.pxo)")->required();
  // The range is enforced while parsing, so RunFotrix receives a quality from 1 to 100.
  cmd->add_option("--quality", options.quality, "JPEG quality of the photographs inside the models")
      ->check(CLI::Range(1, 100))
      ->capture_default_str();
  cmd->callback([] { RunFotrix(options); });

  static PickOptions pick;
  auto* pickCmd = app.add_subcommand(
      "fotrix-pick", "Print the block coordinates (X Y Z) seen at pixel (X, Y) of a Fotrix model");
  pickCmd->add_option("MODEL", pick.container, "Fotrix model (.fRix)")->required();
  pickCmd->add_option("X", pick.x, "Column, pixels from the left")->required();
  pickCmd->add_option("Y", pick.y, "Row, pixels from the top")->required();
  pickCmd->callback([] { RunPick(pick); });
}

}  // namespace cli

}  // namespace pixolt
