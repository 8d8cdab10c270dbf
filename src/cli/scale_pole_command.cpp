// pixolt-cli scale-pole PROJECT --ground X,Y,Z --pole H: the Scale by Pole command without the
// window. The ground point is given as the 3D view's coordinates pane shows it (project
// coordinates); the stage is the one the dialog runs.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "georef/point_file_import.h"
#include "georef/pole_scale.h"
#include "project/pixolt_doc.h"
#include "support/text_number.h"

namespace pixolt {

namespace cli {

namespace {

// The precision is passed as an argument through "%.*f": Fixed(2.5, 4) gives "2.5000".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// All three values start empty and are parsed only when there are exactly three fields. "1,2"
// therefore fails the same test as "1,2,x", and the values are dereferenced only after that test.
geometry::Point3 ParseGround(const std::string& text) {
  const auto f = georef::SplitFields(text, ",");
  std::optional<double> v[3];
  for (std::size_t k = 0; k < 3 && f.size() == 3; ++k) v[k] = support::StringToDouble(f[k]);
  if (!v[0] || !v[1] || !v[2]) throw CommandError("--ground takes X,Y,Z");
  return {*v[0], *v[1], *v[2]};
}

void RunScalePole(const std::string& project, const std::string& groundText, double pole) {
  CPixoltDoc doc;
  OpenProject(doc, project);
  if (!doc.HasOrientedImage()) throw CommandError("The project has no oriented image; run bundle first");
  // The option is in project coordinates while the stage works relative to the project's origin,
  // so the origin is subtracted: with origin 1000,2000,100 the ground point 1005,2003,101 becomes
  // 5,3,1.
  const georef::PoleScaleOptions options{geometry::Point3(ParseGround(groundText) - doc.m_ptOrigin), pole};
  // Must come before ScaleByPole: the scale printed at the end is the pole height over the height
  // the model had before scaling.
  const std::optional<double> estimate = georef::EstimatePoleHeight(doc, options.ptGround);
  if (estimate) std::cout << "Estimated height on the model: " << Fixed(*estimate, 2) << "\n";
  const georef::PoleScaleStatus status = georef::ScaleByPole(doc, options);
  // Everything below reports a finished scaling, and reading the estimate there relies on Scaled
  // being returned only when a height could be estimated.
  if (status != georef::PoleScaleStatus::Scaled) throw CommandError(georef::PoleScaleStatusMessage(status));
  // Read after scaling, so these are the new centres. Their z is printed directly as the height
  // above the ground point, with no further subtraction.
  const std::vector<geometry::Point3> centres = georef::CurrentCameraCentres(doc);
  // Starting both limits at the first centre avoids an artificial start value, but needs at least
  // one centre; the oriented-image check above is there for that.
  double low = centres.front().z(), high = low, sum = 0.0;
  for (const auto& c : centres) {
    low = std::min(low, c.z());
    high = std::max(high, c.z());
    sum += c.z();
  }
  // The sign of the pole height does not affect the printed factor: a pole of 3 or -3 over an
  // estimate of 1.5 gives 2.000000.
  std::cout << "Scale " << Fixed(std::fabs(pole) / *estimate, 6) << "; " << centres.size()
            << " camera heights above the ground point: mean " << Fixed(sum / double(centres.size()), 4)
            << ", from " << Fixed(low, 4) << " to " << Fixed(high, 4) << "\nApplied to the images; Mean GSD "
            << Fixed(doc.m_dMeanGSD, 5) << std::endl;
  // If the lookup itself fails, the hint is left out and the command still succeeds.
  std::error_code ec;
  if (std::filesystem::exists(doc.GetTargetModelPath(), ec))
    std::cout << "The reconstruction is not updated: run reconstruct again.\n";
}

}  // namespace

void AddScalePoleCommand(CLI::App& app) {
  auto* cmd = app.add_subcommand("scale-pole", "Scale a bundled project by the height of the camera pole");
  // Static for the callback, which runs after this function has returned.
  static std::string project, ground;
  static double pole = 0.0;
  cmd->add_option("PROJECT", project, "Project file (.pxo)")->required();
  cmd->add_option("--ground", ground, "Ground point under the pole, in project coordinates: X,Y,Z")
      ->required();
  cmd->add_option("--pole", pole, "Pole height in metres")->required();
  cmd->callback([] { RunScalePole(project, ground, pole); });
}

}  // namespace cli

}  // namespace pixolt
