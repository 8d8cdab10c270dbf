// pixolt-cli clean PROJECT (--box XMIN,YMIN,ZMIN,XMAX,YMAX,ZMAX | --selection FILE): the cleaning
// tool without the window. It works on the newest cleaned version of the target model (the
// target model itself when there is none) and writes the next version, as Space does in the
// 3D view. A box (project coordinates) is saved as that version's selection file first.

#include <iostream>

#include "cli/cli_common.h"
#include "geometry/vtp_io.h"
#include "georef/point_file_import.h"
#include "project/pixolt_doc.h"
#include "support/text_number.h"
#include "view3d/point_removal.h"

namespace pixolt {

namespace cli {

namespace {

// Returns the bounds in the order they were typed, so box[k] and box[k + 3] are the minimum and
// maximum of one axis; RunClean relies on that layout when it shifts the box.
std::array<double, 6> ParseBox(const std::string& text) {
  const auto f = georef::SplitFields(text, ",");
  std::array<double, 6> box{};
  for (std::size_t k = 0; k < 6; ++k) {
    // The field count is tested before f[k] is read, so text with five fields already fails at k =
    // 0 instead of indexing past the end.
    const std::optional<double> v = f.size() == 6 ? support::StringToDouble(f[k]) : std::nullopt;
    if (!v) throw CommandError("--box takes XMIN,YMIN,ZMIN,XMAX,YMAX,ZMAX");
    box[k] = *v;
  }
  // Equal bounds pass, so 0,0,5,10,10,5 is accepted as a flat box at height 5.
  if (box[0] > box[3] || box[1] > box[4] || box[2] > box[5])
    throw CommandError("--box: each minimum must not exceed its maximum");
  return box;
}

void RunClean(const std::string& project, const std::string& boxText, const std::string& selectionPath) {
  // The two emptiness tests agree when both options are given or both are missing, so exactly one
  // source of points gets past this line.
  if (boxText.empty() == selectionPath.empty()) throw CommandError("Give either --box or --selection");
  std::array<double, 6> box{};
  if (!boxText.empty()) box = ParseBox(boxText);
  CPixoltDoc doc;
  OpenProject(doc, project);
  const std::string target = doc.GetTargetModelPath();
  // One version number drives the whole run: it picks the model to read, names the selection file
  // and is passed to the removal, whose output is reported as version + 1.
  const int version = view3d::LatestVersion(target);
  const std::string shown = view3d::VersionModelPath(target, version);
  geometry::VtpFileContent model;
  if (!geometry::ReadVtpPolyData(shown, model))
    throw CommandError("The project has no target model to clean: " + shown);
  std::cout << "Version " << version << ": " << model.polyData->GetNumberOfPoints() << " points (" << shown
            << ")\n";

  std::vector<view3d::SelectedPoint> selection;
  if (!boxText.empty()) {
    // Model points are stored relative to the project origin, so both corners move by it before
    // the test. With an origin x of 1000, a box from 1005 to 1010 becomes 5 to 10.
    for (std::size_t k = 0; k < 3; ++k) {
      box[k] -= doc.m_ptOrigin[static_cast<Eigen::Index>(k)];
      box[k + 3] -= doc.m_ptOrigin[static_cast<Eigen::Index>(k)];
    }
    selection = view3d::DescribeSelection(model.polyData, view3d::PointsInBox(model.polyData, box));
    // Returning here, before the selection file is written, leaves the files on disk as they were
    // and still counts as success.
    if (selection.empty()) {
      std::cout << "No point lies in the box; nothing changed.\n";
      return;
    }
    const std::string file = view3d::SelectionFilePath(target, version);
    if (!view3d::WriteSelectionFile(file, selection)) throw CommandError("Unable to write " + file);
    std::cout << "Selected " << selection.size() << " points: " << file << "\n";
  } else {
    std::string why;
    const auto read = view3d::ReadSelectionFile(selectionPath, &why);
    if (!read) throw CommandError("The selection file cannot be used: " + why);
    selection = *read;
  }
  // Both branches meet here with a selection for the model loaded above. An empty selection ends
  // normally with exit code 0, while any other status than Removed becomes a CommandError.
  const view3d::CleanResult result = view3d::RemoveSelection(target, version, model.polyData, selection);
  if (result.status == view3d::CleanStatus::NoSelection) {
    std::cout << "The selection is empty; nothing changed.\n";
    return;
  }
  if (result.status != view3d::CleanStatus::Removed) throw CommandError(result.message);
  std::cout << "Removed " << result.removed << " points, kept " << result.kept << ": version " << version + 1
            << " written to " << result.newModelPath << std::endl;
}

}  // namespace

void AddCleanCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("clean", "Remove points from the target model (writes a new version)");
  // Static because parsing fills these strings and runs the callback after this function has
  // returned.
  static std::string project, box, selection;
  cmd->add_option("PROJECT", project, "Project file (.pxo)")->required();
  cmd->add_option("--box", box,
                  "Remove the points in this box, in project coordinates: XMIN,YMIN,ZMIN,XMAX,YMAX,ZMAX");
  cmd->add_option("--selection", selection, "Remove the points of this selection file (.tid)");
  cmd->callback([] { RunClean(project, box, selection); });
}

}  // namespace cli

}  // namespace pixolt
