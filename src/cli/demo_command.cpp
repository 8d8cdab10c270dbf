// pixolt-cli demo: the whole orientation workflow on a synthesised block, without a window.
// A drone block of photographs with its camera passport and ground truth is synthesised, a
// project is created on that passport, the photographs are imported and oriented exactly as
// `new`, `add-images` and `bundle` do, the block is adjusted with the synthesised control
// points, a picture of the scene is rendered as `view` does, the dense point cloud is
// reconstructed as `reconstruct` does, exported as PLY and pictured from the top and in
// perspective, its accuracy and completeness are measured against the true surface, and every
// output is listed.
//
// DIR/demo-info.txt          marks the folder as the demo's: a later run replaces the outputs below
// DIR/appdata/               the demo's own settings and passport archive (never the user's)
// DIR/block/                 photographs (images/), their passport and the truth (truth/)
// DIR/Demo/Demo.pxo          the project; bundle/Demo.eo and bundle/Demo.atout_t are its reports
// DIR/Demo/top.png           the picture of the scene (needs an X display)
// DIR/Demo/Demo_target.vtp   the dense point cloud; Demo-dense.ply its export
// DIR/Demo/dense-top.png, dense-perspective.png   pictures of it (need an X display)
//
// The demo always works on DIR/appdata, whatever PIXOLT_DATA_DIR and PIXOLT_PROFILE say: a
// demo must never add its passport or settings to a user's.

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkTransform.h>

#include "cli/bundle_run.h"
#include "cli/cli_common.h"
#include "cli/dense_truth.h"
#include "cli/scene_picture.h"
#include "cli/synth_control_points.h"
#include "georef/similarity.h"
#include "orientation/control_point_adjustment.h"
#include "orientation/report_files.h"
#include "project/image_import.h"
#include "project/pixolt_doc.h"
#include "reconstruction/model_export.h"
#include "support/app_folders.h"
#include "support/path_utils.h"
#include "support/profile.h"
#include "support/profile_keys.h"
#include "support/text_case.h"
#include "synth/synth.h"
#include "view3d/standard_view.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace cli {

namespace {

constexpr const char* kMarker = "demo-info.txt";
// Everything the demo writes besides its marker; a later run removes exactly these.
constexpr std::array<const char*, 3> kOutputs = {"appdata", "block", "Demo"};
constexpr const char* kProjectName = "Demo";

// A small drone block, so that the whole demo takes seconds rather than minutes.
synth::Options BlockOptions(const fs::path& folder) {
  synth::Options o = synth::QuickOptions(synth::Layout::Nadir, folder.string(), 800, 600, 12);
  o.seed = 7;
  // The true surface measures the dense cloud.
  o.writeSurface = true;
  o.maxSurfacePoints = 400000;
  return o;
}

class Stopwatch {
 public:
  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

 private:
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void Step(int number, const std::string& what) {
  std::cout << "\n== Demo step " << number << "/8: " << what << std::endl;
}

void Done(const Stopwatch& watch) {
  std::cout << "   (" << Fixed(watch.Seconds(), 1) << " s)" << std::endl;
}

// The folder is the demo's when it is new or carries the marker of an earlier run; nothing that
// the demo did not make is ever removed.
void PrepareOutputFolder(const fs::path& out) {
  std::error_code ec;
  fs::create_directories(out, ec);
  if (!fs::is_directory(out, ec)) throw CommandError("Cannot create the folder " + out.string());
  const bool earlierDemo = fs::is_regular_file(out / kMarker, ec);
  for (const char* name : kOutputs) {
    const fs::path path = out / name;
    if (!fs::exists(fs::symlink_status(path, ec))) continue;
    if (!earlierDemo) {
      throw CommandError(path.string() +
                         " is in the way and was not made by the demo; remove it or choose another folder");
    }
    fs::remove_all(path, ec);
    if (ec)
      throw CommandError("Cannot remove the earlier demo output " + path.string() + ": " + ec.message());
  }
  std::ofstream marker(out / kMarker, std::ios::trunc);
  marker << "Made by pixolt-cli demo. Its next run in this folder replaces appdata, block and Demo here.\n";
  if (!marker.flush()) throw CommandError("Cannot write " + (out / kMarker).string());
}

// The demo never reads or changes the user's settings or passport archive.
void UseOwnSettings(const fs::path& out) {
  const fs::path appdata = out / "appdata";
  ::setenv("PIXOLT_DATA_DIR", appdata.c_str(), 1);
  ::setenv("PIXOLT_PROFILE", (appdata / "pixolt.ini").c_str(), 1);
  if (!support::CreateAppFolders())
    throw CommandError("Cannot create the demo's data folder " + appdata.string());
}

synth::Result SynthesiseBlock(const synth::Options& options) {
  try {
    return synth::Run(options, [](int done, int total) {
      if (done == total || done % 4 == 0) std::cout << "   photograph " << done << "/" << total << std::endl;
    });
  } catch (const synth::Error& e) {
    throw CommandError(std::string("Synthesis failed: ") + e.what());
  }
}

// As `pixolt-cli add-images` does it.
void ImportPhotographs(const std::string& project, const std::vector<std::string>& photographs) {
  CPixoltDoc doc;
  OpenProject(doc, project);
  const project::AddImagesOutcome outcome = project::AddImagesToProject(doc, photographs);
  std::cout << "   " << outcome.imported << " images imported, " << outcome.skipped << " skipped"
            << std::endl;
  if (!outcome.saved) throw CommandError("The project was not saved after the import");
  if (outcome.interrupted || outcome.imported != static_cast<int>(photographs.size()))
    throw CommandError("Not every photograph was imported");
}

struct AdjustmentOutcome {
  int placedOn = 0;  // control points of the similarity from the bundle frame
  int controlPoints = 0;
  int tiePoints = 0;
  double meanImageResidualMicrons = 0.0;
  double controlRmsMetres = 0.0;
  double centreRmsMetres = 0.0;
  double blockExtentMetres = 0.0;
};

// The adjustment with the synthesised control points, which writes the ".atout_t" report; the
// adjusted camera centres are measured against the true ones.
AdjustmentOutcome AdjustWithSynthControlPoints(CPixoltDoc& doc, const fs::path& block,
                                               const synth::Result& truth, const synth::Options& options) {
  CGCPCollExMap points = ReadSynthControlPoints(block.string(), doc);
  int fitted = 0;
  const std::optional<Eigen::Matrix4d> similarity = georef::BundleToControlSimilarity(points, doc, &fitted);
  if (!similarity) {
    throw CommandError("Only " + std::to_string(fitted) +
                       " control points meet in the bundle; three are needed to place the block");
  }
  vtkNew<vtkMatrix4x4> matrix;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrix->SetElement(r, c, (*similarity)(r, c));
  vtkNew<vtkTransform> transform;
  transform->SetMatrix(matrix);

  AdjustmentOutcome outcome;
  outcome.placedOn = fitted;
  std::vector<COrientation> adjusted;
  const double result =
      orientation::AdjustWithControlPoints(points, adjusted, doc, transform, &outcome.tiePoints,
                                           &outcome.controlPoints, &outcome.meanImageResidualMicrons);
  if (result < 0.0) throw CommandError("The adjustment with control points failed");

  double sum = 0.0;
  int count = 0;
  for (const auto& [id, cp] : points) {
    if (!cp.bUsed || cp.tiePoint.arrColl.size() < 2 || !cp.vResidual.allFinite()) continue;
    sum += cp.vResidual.squaredNorm();
    ++count;
  }
  outcome.controlRmsMetres = count ? std::sqrt(sum / count) : 0.0;

  // True centres in the control frame: local + synthesis origin - project origin.
  std::map<std::string, geometry::Point3> trueCentre;
  const geometry::Point3 shift(geometry::Point3(options.origin[0], options.origin[1], options.origin[2]) -
                               doc.m_ptOrigin);
  for (const synth::ImageTruth& image : truth.images)
    trueCentre[support::ToLower(support::FileTitle(image.name))] =
        geometry::Point3(image.orientation.GetN() + shift);
  sum = 0.0;
  count = 0;
  for (std::size_t i = 0; i < adjusted.size() && i < doc.m_arrImages.size(); ++i) {
    const auto found = trueCentre.find(support::ToLower(doc.m_arrImages[i].GetName()));
    if (!adjusted[i].HasInterior() || found == trueCentre.end()) continue;
    sum += (adjusted[i].GetN() - found->second).squaredNorm();
    ++count;
  }
  outcome.centreRmsMetres = count ? std::sqrt(sum / count) : 0.0;
  for (const auto& [a, ca] : trueCentre)
    for (const auto& [b, cb] : trueCentre)
      outcome.blockExtentMetres = std::max(outcome.blockExtentMetres, (ca - cb).norm());
  return outcome;
}

void RunDemo(const std::string& dir) {
  const Stopwatch total;
  const fs::path out = fs::absolute(dir).lexically_normal();
  PrepareOutputFolder(out);
  UseOwnSettings(out);
  std::cout << "Pixolt demo in " << out.string() << " (settings and passport archive of its own in "
            << (out / "appdata").string() << ")" << std::endl;

  const fs::path block = out / "block";
  const synth::Options options = BlockOptions(block);
  Step(1, "synthesising a drone block of " + std::to_string(options.images) +
              " photographs with its camera and ground truth");
  Stopwatch watch;
  const synth::Result truth = SynthesiseBlock(options);
  std::cout << "   " << truth.images.size() << " photographs, " << truth.controlPoints.size()
            << " control points in " << block.string() << std::endl;
  Done(watch);

  Step(2, "creating the project on the block's camera passport");
  watch = Stopwatch();
  // The archive keeps the passport under its file name.
  const fs::path passport = out / "appdata" / "Pixolt Synth.cvc";
  std::error_code ec;
  fs::copy_file(truth.passportPath, passport, fs::copy_options::overwrite_existing, ec);
  if (ec) throw CommandError("Cannot copy the passport " + truth.passportPath + ": " + ec.message());
  // As `pixolt-cli new` does it: the passport goes into the archive, the project folder is made.
  const std::string project = CreateProject((out / kProjectName).string(), passport.string(), false);
  Done(watch);

  Step(3, "importing the photographs");
  watch = Stopwatch();
  std::vector<std::string> photographs;
  for (const synth::ImageTruth& image : truth.images)
    photographs.push_back((block / "images" / image.name).string());
  ImportPhotographs(project, photographs);
  Done(watch);

  Step(4, "orienting the photographs (features, matching, bundle adjustment)");
  watch = Stopwatch();
  CPixoltDoc doc;
  OpenProject(doc, project);
  BundleOpenProject(doc);
  int bundled = 0;
  for (const CPixoltImage& image : doc.m_arrImages) bundled += image.m_bOriented ? 1 : 0;
  if (bundled < 2) throw CommandError("Only " + std::to_string(bundled) + " images were oriented");
  if (bundled < static_cast<int>(doc.m_arrImages.size())) {
    std::cout << "   Not every image was oriented: " << bundled << " of " << doc.m_arrImages.size()
              << std::endl;
  }
  const std::string bundleFolder = orientation::BundleFolder(doc);
  const std::string eoReport = bundleFolder + doc.GetProjectName() + ".eo";
  if (bundleFolder.empty() || !fs::is_regular_file(eoReport, ec))
    throw CommandError("The exterior orientations were not written: " + eoReport);
  Done(watch);

  Step(5, "adjusting the block with the synthesised control points");
  watch = Stopwatch();
  const std::string adjustmentReport = bundleFolder + doc.GetProjectName() + ".atout_t";
  fs::remove(adjustmentReport, ec);
  const AdjustmentOutcome adjustment = AdjustWithSynthControlPoints(doc, block, truth, options);
  if (!fs::is_regular_file(adjustmentReport, ec)) throw CommandError("The adjustment report was not written");
  std::cout << "   The bundle placed in the control frame by a similarity through " << adjustment.placedOn
            << " control points" << std::endl;
  std::cout << "   " << adjustment.controlPoints << " control points and " << adjustment.tiePoints
            << " tie points; mean image residual " << Fixed(adjustment.meanImageResidualMicrons, 2)
            << " um; control point residuals RMS " << Fixed(adjustment.controlRmsMetres, 3) << " m"
            << std::endl;
  std::cout << "   Camera centres against the truth: RMS " << Fixed(adjustment.centreRmsMetres, 3)
            << " m over a block of " << Fixed(adjustment.blockExtentMetres, 1) << " m" << std::endl;
  Done(watch);

  Step(6, "rendering a picture of the scene");
  watch = Stopwatch();
  const std::string picture = (fs::path(doc.GetProjectFolder()) / "top.png").string();
  bool pictureSaved = false;
  if (SceneDisplayAvailable()) {
    SaveScenePicture(project, view3d::StandardView::Top, 1280, 960, picture);
    pictureSaved = true;
  } else {
    std::cout << "   No X display: the picture is skipped (run the demo under xvfb-run -a to get it)"
              << std::endl;
  }
  Done(watch);

  Step(7, "reconstructing the dense point cloud and exporting it");
  watch = Stopwatch();
  // The demo's reconstruction step: fine enough for a dense cloud of the small photographs.
  constexpr int kDenseStep = 5;
  support::WriteUserProfileString("Process", "Step", std::to_string(kDenseStep));
  ReconstructOpenProject(doc, kDenseStep, std::nullopt, 0);
  const std::string ply = doc.GetProjectFilePath("-dense", "ply");
  if (reconstruction::ExportTargetModel(doc, ply).status != reconstruction::ExportStatus::Exported)
    throw CommandError("The dense cloud could not be exported to " + ply);
  const DenseTruthFigures dense = CompareTargetWithTruth(doc, block.string(), kDenseStep);
  PrintDenseFigures(dense, "   ");
  Done(watch);

  Step(8, "rendering pictures of the dense cloud");
  watch = Stopwatch();
  const std::string denseTop = (fs::path(doc.GetProjectFolder()) / "dense-top.png").string();
  const std::string densePerspective = (fs::path(doc.GetProjectFolder()) / "dense-perspective.png").string();
  if (pictureSaved) {
    SaveScenePicture(project, view3d::StandardView::Top, 1280, 960, denseTop);
    // The demo's own profile: the second picture in perspective projection.
    support::WriteUserProfileString(support::keys::kModelWindowPerspectiveView.section,
                                    support::keys::kModelWindowPerspectiveView.key, "0");
    SaveScenePicture(project, view3d::StandardView::SE, 1280, 960, densePerspective);
  } else {
    std::cout << "   No X display: the pictures are skipped" << std::endl;
  }
  Done(watch);

  std::cout << "\nDemo finished in " << Fixed(total.Seconds(), 1) << " s. Outputs:\n"
            << "  Project:                       " << project << "\n"
            << "  Photographs (synthesised):     " << (block / "images").string() << "\n"
            << "  Ground truth and control:      " << (block / "truth").string() << "\n"
            << "  Bundle result and point cloud: " << doc.GetProjectFilePath("", "bro") << ", "
            << doc.GetProjectFilePath("", "vtp") << "\n"
            << "  Exterior orientations:         " << eoReport << "\n"
            << "  Control-point adjustment:      " << adjustmentReport << "\n"
            << "  Picture of the scene:          " << (pictureSaved ? picture : "not made (no X display)")
            << "\n"
            << "  Dense point cloud:             " << doc.GetTargetModelPath() << ", " << ply << "\n"
            << "  Pictures of the dense cloud:   "
            << (pictureSaved ? denseTop + ", " + densePerspective : "not made (no X display)") << std::endl;
}

}  // namespace

void AddDemoCommand(CLI::App& app) {
  auto* demo = app.add_subcommand(
      "demo",
      "Synthesise a drone block, orient it in a new project, adjust it with control points, reconstruct the "
      "dense cloud and picture it");
  static std::string dir = "demo-output";
  demo->add_option("DIR", dir, "Output folder")->capture_default_str();
  demo->callback([] { RunDemo(dir); });
}

}  // namespace cli

}  // namespace pixolt
