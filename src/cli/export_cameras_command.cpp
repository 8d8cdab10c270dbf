// pixolt-cli export-cameras: a project's orientation as a COLMAP text model over its undistorted
// images, for other tools to go on from (DIR/sparse/*.txt, DIR/images/*.png).

#include <iostream>

#include "cli/cli_common.h"
#include "project/pixolt_doc.h"
#include "reconstruction/colmap_export.h"

namespace pixolt {

namespace cli {

// Registers the subcommand; the work happens in the callback, once the arguments have been parsed
// and checked.
void AddExportCamerasCommand(CLI::App& app) {
  // Static storage keeps the option targets alive after this function returns, and lets the
  // callback use them without a capture.
  static std::string project, folder, format = "colmap";
  static bool noImages = false;
  auto* cmd = app.add_subcommand("export-cameras",
                                 "Write a project's cameras, orientations and tie points for other tools "
                                 "(COLMAP text model over the undistorted images)");
  cmd->add_option("PROJECT", project, "Project file (.pxo)")->required();
  cmd->add_option("DIR", folder, "Folder to write (sparse/ and images/ inside)")->required();
  // Any other name is refused while parsing. With a single permitted value the callback has no
  // need to look at it; a second format would need a branch there.
  cmd->add_option("--format", format, "Format of the model")->check(CLI::IsMember({"colmap"}));
  cmd->add_flag("--no-images", noImages, "Write the model only, not the images");
  cmd->callback([] {
    CPixoltDoc doc;
    OpenProject(doc, project);
    reconstruction::ColmapExportOptions options;
    options.folder = folder;
    // The flag is negative on the command line and positive in the export options, hence the
    // inversion.
    options.images = !noImages;
    const reconstruction::ColmapExportResult r = reconstruction::ExportColmapModel(doc, options);
    // Anything but Written ends the command with the exporter's own message, so the counts below
    // are printed only for a finished export.
    if (r.status != reconstruction::ColmapExportStatus::Written) throw CommandError(r.message);
    std::cout << r.images << " cameras and " << r.points << " tie points written to " << folder << std::endl;
  });
}

}  // namespace cli

}  // namespace pixolt
