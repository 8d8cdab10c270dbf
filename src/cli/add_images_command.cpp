// pixolt-cli add-images: the Add Images command of the desktop program, with the photographs
// given on the command line instead of the file dialog.

#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "project/image_import.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

// The counts are printed before any error is raised, so the user sees them in every case. The
// order of the checks decides which error wins: not saved, interrupted, then write failure.
// Skipped photographs fail the command only when none was imported: 3 imported and 2 skipped is a
// success.
void RunAddImages(const std::string& project, const std::vector<std::string>& files, int threads) {
  CPixoltDoc doc;
  OpenProject(doc, project);
  std::vector<std::string> paths;
  paths.reserve(files.size());
  // Relative paths are resolved against the current folder and tidied as text alone: from /work/x,
  // "../a.jpg" becomes /work/a.jpg.
  for (const std::string& file : files) paths.push_back(fs::absolute(file).lexically_normal().string());
  const project::AddImagesOutcome outcome = project::AddImagesToProject(doc, paths, threads);
  std::cout << outcome.imported << " images imported, " << outcome.skipped << " skipped"
            << (outcome.interrupted ? " (interrupted)" : "") << "; the project has " << doc.m_arrImages.size()
            << " images" << std::endl;
  if (!outcome.saved) throw CommandError("");
  if (outcome.interrupted) throw CommandError("Import interrupted");
  if (outcome.writeFailed) throw CommandError("Import stopped: the images could not be written (see above)");
  if (outcome.imported == 0 && outcome.skipped > 0)
    throw CommandError("No image imported: every photograph was skipped (the reasons are above)");
}

}  // namespace

void AddAddImagesCommand(CLI::App& app) {
  auto* add = app.add_subcommand("add-images", "Import photographs into a project (as Add Images does)");
  // CLI11 keeps references to these variables and runs the callback while parsing, after this
  // function has returned, so they have to be static.
  static std::string project;
  static std::vector<std::string> files;
  static int threads = 0;
  add->add_option("PROJECT", project, "Project file (.pxo)")->required();
  add->add_option("FILES", files, "Photographs (JPEG or TIFF of the passport's raster)")->required();
  add->add_option("--threads", threads, "Photographs copied at once (default: one per core)")
      ->check(CLI::NonNegativeNumber);
  add->callback([] { RunAddImages(project, files, threads); });
}

}  // namespace cli

}  // namespace pixolt
