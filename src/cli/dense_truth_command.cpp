// pixolt-cli dense-truth: how well a project's dense model of a synthesised block matches the
// block's true surface (accuracy in GSD, completeness), for benchmarks and checks.

#include <iostream>

#include "cli/cli_common.h"
#include "cli/dense_truth.h"
#include "project/pixolt_doc.h"

namespace pixolt {

namespace cli {

void AddDenseTruthCommand(CLI::App& app) {
  static std::string project, block;
  auto* cmd = app.add_subcommand(
      "dense-truth",
      "Compare a project's dense model with the true surface of the synthesised block it was made from");
  cmd->add_option("PROJECT", project, "Project file (.pxo)")->required();
  cmd->add_option("BLOCK", block, "Folder of the synthesised block (with truth/surface.vtp)")->required();
  cmd->callback([] {
    CPixoltDoc doc;
    OpenProject(doc, project);
    const DenseTruthFigures f = CompareTargetWithTruth(doc, block, doc.m_nStep);
    PrintDenseFigures(f, "");
    std::cout << "dense_points " << f.points << "\nmean_distance_gsd " << f.meanDistanceGsd
              << "\nmedian_distance_gsd " << f.medianDistanceGsd << "\nsigned_mean_distance_gsd "
              << f.meanSignedGsd << "\ncompleteness " << f.completeness << "\ncompleteness_footprint "
              << f.completenessFootprint << std::endl;
  });
}

}  // namespace cli

}  // namespace pixolt
