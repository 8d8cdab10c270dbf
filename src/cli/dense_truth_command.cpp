// pixolt-cli dense-truth: how well a project's dense model of a synthesised block matches the
// block's true surface (accuracy in GSD, completeness), for benchmarks and checks. Another cloud
// (a per-image model, another program's PLY) can be measured the same way.

#include <iostream>
#include <optional>
#include <vector>

#include <vtkAppendPolyData.h>
#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "cli/cli_common.h"
#include "cli/dense_truth.h"
#include "geometry/vtp_io.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"

namespace pixolt {

namespace cli {

namespace {

// Picks the reader by extension, regardless of case: "ply" goes to VTK's PLY reader, and anything
// else, including no extension, is read as VTP. A file that cannot be read throws CommandError.
vtkSmartPointer<vtkPolyData> ReadCloud(const std::string& path) {
  const std::string ext = support::ToLower(support::ExtensionOf(path));
  if (ext == "ply") {
    auto reader = vtkSmartPointer<vtkPLYReader>::New();
    if (!vtkPLYReader::CanReadFile(path.c_str())) throw CommandError("Cannot read " + path);
    reader->SetFileName(path.c_str());
    reader->Update();
    // The returned smart pointer takes its own reference, so the cloud outlives the local reader.
    return reader->GetOutput();
  }
  geometry::VtpFileContent content;
  if (!geometry::ReadVtpPolyData(path, content) || !content.polyData)
    throw CommandError("Cannot read " + path);
  return content.polyData;
}

}  // namespace

void AddDenseTruthCommand(CLI::App& app) {
  // Static because CLI11 keeps references to these variables and runs the callback during parsing,
  // after this function has returned. It also lets the callback use them without a capture.
  static std::string project, block, missed, errors;
  static std::vector<std::string> clouds;
  // Left empty unless --step is given, so the callback can tell a missing option from a number and
  // fall back to the project's step.
  static std::optional<int> step;
  static bool truthFrame = false;
  auto* cmd = app.add_subcommand(
      "dense-truth",
      "Compare a project's dense model with the true surface of the synthesised block it was made from");
  cmd->add_option("PROJECT", project, "Project file (.pxo)")->required();
  cmd->add_option("BLOCK", block, "Folder of the synthesised block (with truth/surface.vtp)")->required();
  cmd->add_option("--cloud", clouds,
                  "Measure this cloud (vtp, ply) instead of the project's target model; given more than "
                  "once, the clouds together (e.g. every per-image model before the merge)");
  cmd->add_flag("--truth-frame", truthFrame, "The cloud is already in the truth frame (no similarity)");
  cmd->add_option("--missed", missed,
                  "Write the seen truth samples the cloud misses to this file (x y z nx ny nz views "
                  "distance per line, truth frame)");
  cmd->add_option("--errors", errors,
                  "Write every dense point with the normal of the nearest true sample and its signed "
                  "distance along it to this file (x y z nx ny nz signed per line, truth frame)");
  cmd->add_option("--step", step, "Grid step of the completeness radius (default: the project's)");
  cmd->callback([] {
    CPixoltDoc doc;
    OpenProject(doc, project);
    // The step only sets the completeness radius here; it does not thin the cloud.
    const int s = step.value_or(doc.m_nStep);
    DenseTruthFigures f;
    if (clouds.empty()) {
      f = CompareTargetWithTruth(doc, block, s, missed, errors);
    } else {
      auto append = vtkSmartPointer<vtkAppendPolyData>::New();
      std::vector<vtkSmartPointer<vtkPolyData>> data;
      // The vector holds a reference to the clouds until the comparison is over. Appending does
      // not merge points: a file given twice doubles the point count but leaves completeness
      // unchanged, since the nearest distances stay the same.
      for (const std::string& path : clouds) append->AddInputData(data.emplace_back(ReadCloud(path)));
      append->Update();
      f = CompareCloudWithTruth(doc, append->GetOutput(), block, s, truthFrame, missed, errors);
    }
    PrintDenseFigures(f, "");
    // One name and value per line, for scripts. Unlike the text printed above, shares stay
    // fractions here, 0.912 rather than 91.2 %, and the 90th percentile and the share beyond 3 GSD
    // appear only in this list.
    std::cout << "dense_points " << f.points << "\nmean_distance_gsd " << f.meanDistanceGsd
              << "\nmedian_distance_gsd " << f.medianDistanceGsd << "\np90_distance_gsd " << f.p90DistanceGsd
              << "\nbeyond_3gsd " << f.beyond3Gsd << "\nsigned_mean_distance_gsd " << f.meanSignedGsd
              << "\ntruth_samples " << f.truthSamples << "\ncompleteness " << f.completeness
              << "\ncompleteness_footprint " << f.completenessFootprint << std::endl;
  });
}

}  // namespace cli

}  // namespace pixolt
