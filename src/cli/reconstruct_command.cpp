// pixolt-cli reconstruct: the Reconstruct command of a project window (dense point cloud of the
// oriented images) with the terminal progress bar; Ctrl+C aborts, --yes/--no answer the
// overwrite question, the short report is printed at the end.

#include <algorithm>
#include <iostream>
#include <optional>

#include "cli/cli_common.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "reconstruction/process_settings.h"
#include "reconstruction/reconstruction_command.h"

namespace pixolt {

namespace cli {

namespace {

struct ReconstructOptions {
  std::string project;
  std::optional<int> step;
  std::optional<int> level;
  int threads = 0;
};

class ReportHost : public CDocumentHost {
 public:
  void ShowShortReport(const std::vector<std::string>& lines) override {
    std::cout << "Short report:" << std::endl;
    for (const std::string& line : lines) std::cout << "  " << line << std::endl;
  }
};

}  // namespace

void ReconstructOpenProject(CPixoltDoc& doc, std::optional<int> step, std::optional<int> level, int threads) {
  // The settings as the dialog would leave them, with the options in place of the sliders.
  reconstruction::SetSettingsChooser([step, level](CPixoltDoc& d) {
    reconstruction::ProcessSettings settings(d);
    if (level) d.m_nLevel = std::clamp(*level, 1, settings.GetMaxLevel());
    if (step) d.m_nStep = *step;
    return true;
  });
  ReportHost host;
  project::SetDocumentHost(&host);
  int done = 0;
  try {
    done = reconstruction::RunReconstruction(doc, true, threads);
  } catch (...) {
    project::SetDocumentHost(nullptr);
    reconstruction::SetSettingsChooser(nullptr);
    throw;
  }
  project::SetDocumentHost(nullptr);
  reconstruction::SetSettingsChooser(nullptr);
  if (!done) throw CommandError("Reconstruction not done");
}

void AddReconstructCommand(CLI::App& app) {
  static ReconstructOptions options;
  auto* cmd = app.add_subcommand(
      "reconstruct",
      "Dense reconstruction of a project's oriented images into its target model (as Reconstruct does)");
  cmd->add_option("PROJECT", options.project, "Project file (.pxo)")->required();
  cmd->add_option("--step", options.step,
                  "Reconstruction step in pixels (grid spacing), 5..30 in the program")
      ->check(CLI::Range(1, 100));
  cmd->add_option("--level", options.level, "Accuracy level: matching images of at most LEVEL megapixels")
      ->check(CLI::Range(1, 1000));
  cmd->add_option("--threads", options.threads, "Pairs matched at once (0: one per core)")
      ->check(CLI::Range(0, 256))
      ->capture_default_str();
  cmd->callback([] {
    CPixoltDoc doc;
    OpenProject(doc, options.project);
    ReconstructOpenProject(doc, options.step, options.level, options.threads);
  });
}

}  // namespace cli

}  // namespace pixolt
