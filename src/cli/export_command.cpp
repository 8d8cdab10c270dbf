// pixolt-cli export: the Export Model command of a project window. The format follows the
// extension (vtp, ply, obj, wrl, xyzrgb, xyz); OBJ and VRML are exported from a render window,
// which needs an X display (xvfb-run without one).

#include <filesystem>
#include <iostream>
#include <memory>

#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include "cli/cli_common.h"
#include "project/pixolt_doc.h"
#include "reconstruction/model_export.h"

#include "view3d/offscreen_view.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

struct ExportOptions {
  std::string project;
  std::string out;
};

void RunExport(const ExportOptions& options) {
  CPixoltDoc doc;
  OpenProject(doc, options.project);
  if (!doc.GetTargetModel())
    throw CommandError("The project has no reconstructed model; run reconstruct first");
  const std::string ext = reconstruction::ExportExtension(options.out);
  std::unique_ptr<COffscreenView> window;
  if (ext == "obj" || ext == "wrl") {
    // VTK would end the program without a display.
    if (!COffscreenView::DisplayAvailable())
      throw CommandError("Exporting " + ext + " needs an X display; run pixolt-cli under xvfb-run");
    window = std::make_unique<COffscreenView>(doc.GetScene(), 640, 480);
  }
  if (!reconstruction::ExportModelCommand(doc, options.out)) throw CommandError("");
}

}  // namespace

void AddExportCommand(CLI::App& app) {
  static ExportOptions options;
  auto* cmd = app.add_subcommand("export",
                                 "Export a project's reconstructed model; the extension gives the format: "
                                 "vtp, ply, obj, wrl, xyzrgb, xyz");
  cmd->add_option("PROJECT", options.project, "Project file (.pxo)")->required();
  cmd->add_option("OUT", options.out, "File to write")->required();
  cmd->callback([] { RunExport(options); });
}

}  // namespace cli

}  // namespace pixolt
