// pixolt-cli bundle: the Do Bundle command of a project window (features, matching, bundle
// adjustment) with the terminal progress bar; the short report is printed at the end.

#include <filesystem>

#include "cli/bundle_run.h"
#include "cli/cli_common.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

void RunBundleCommand(const std::string& project) {
  CPixoltDoc doc;
  OpenProject(doc, project);
  if (doc.m_arrImages.empty()) throw CommandError("The project has no images; add some first (add-images)");
  BundleOpenProject(doc);
}

}  // namespace

void AddBundleCommand(CLI::App& app) {
  auto* bundle = app.add_subcommand(
      "bundle", "Orient a project's images: features, matching and bundle adjustment (as Do Bundle does)");
  static std::string project;
  bundle->add_option("PROJECT", project, "Project file (.pxo)")->required();
  bundle->callback([] { RunBundleCommand(project); });
}

}  // namespace cli

}  // namespace pixolt
