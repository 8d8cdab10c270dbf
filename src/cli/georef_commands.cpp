// pixolt-cli gcp and scale: the GCP and Scale Model commands of a project window without the
// window. Both run the collimation, evaluation and application stages the dialog runs.
//
// gcp PROJECT --points GCP.txt --observations PIXELS.txt [--auto] [--check ID,...]
//   GCP.txt: ID, X, Y, Z per line (comma, semicolon, tab or blank separated, '#' comments, a
//   header line allowed). PIXELS.txt: ID, image, column, row per line, the image by file name
//   and the pixel on the project's copy of it. With --auto only the first observation of each
//   point is taken (the next one when the point cannot be measured from it) and the others are
//   measured automatically. Check points take no part in the
//   adjustment; their residuals against the scaled block are printed.
// scale PROJECT --p0 X,Y,Z --p1 X,Y,Z --distance D
// scale PROJECT --ids A,B --observations PIXELS.txt --distance D

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>

#include "cli/cli_common.h"
#include "georef/apply_stage.h"
#include "georef/collimation.h"
#include "georef/evaluate_stage.h"
#include "georef/point_file_import.h"
#include "orientation/report_files.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "support/text_number.h"

namespace pixolt {

namespace cli {

namespace {

// Formats with a fixed number of decimals whatever the stream settings are: Fixed(2.5, 2) gives
// "2.50".
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

using Observations = std::map<int, std::vector<georef::PixelObservation>>;

// PIXELS.txt: "ID,image,column,row"; photographs that are not in the project are left out, and
// so are points other than `known` when `othersAllowed`.
Observations ReadObservations(const std::string& path, const CPixoltDoc& doc, const std::set<int>& known,
                              bool othersAllowed = false) {
  std::string text;
  if (!georef::ReadWholeFile(path, text)) throw CommandError("Unable to open the selected file! " + path);
  // Maps lowercased image names to their index in the document, which is what a PixelObservation
  // stores. If two images share a name, the later one takes the entry.
  std::map<std::string, int> imageOf;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i)
    imageOf[support::ToLower(doc.m_arrImages[i].GetName())] = static_cast<int>(i);
  Observations out;
  const auto rows = georef::ParsePointText(text, "#%@+", ", ;");
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& f = rows[r];
    const std::string where = path + ", data row " + std::to_string(r + 1) + ": ";
    std::optional<int> id;
    std::optional<double> column, row;
    // A row with fewer than four fields leaves all three values empty and so fails the checks
    // below in the same way as unreadable numbers.
    if (f.size() >= 4) {
      id = support::StringToInt(f[0]);
      column = support::StringToDouble(f[2]);
      row = support::StringToDouble(f[3]);
    }
    // Only the first row may be a header, and only when neither coordinate is a number. A first
    // row with one readable coordinate is treated as damaged data and raises the error.
    if (r == 0 && !column && !row) continue;  // a header
    if (!id || !column || !row) throw CommandError(where + "expected ID, image, column, row");
    const int point = id.value();
    // For scale the file may hold many more points than the two asked for, so the others are
    // passed over. For gcp an unknown ID is an error, since it probably means that the two files
    // do not belong together.
    if (!known.count(point) && othersAllowed) continue;
    if (!known.count(point))
      throw CommandError(where + "point " + std::to_string(point) + " is not in the points file");
    // Reduces the field to its file title and ignores case, to match the keys built above.
    const auto image = imageOf.find(support::ToLower(support::FileTitle(f[1])));
    if (image == imageOf.end()) continue;
    // Observations keep the order of the file within each point; gcp --auto relies on it to decide
    // which one comes first.
    out[point].push_back({image->second, geometry::Point2(column.value(), row.value())});
  }
  return out;
}

// Blank fields are skipped, so "3,,7," gives 3 and 7, and an empty text gives an empty list.
// Repeated IDs are kept; a caller that needs distinct ones has to check.
std::vector<int> ParseIds(const std::string& text) {
  std::vector<int> ids;
  for (const std::string& field : georef::SplitFields(text, ",")) {
    if (field.empty()) continue;
    const auto id = support::StringToInt(field);
    if (!id) throw CommandError("Not a point ID: " + field);
    ids.push_back(*id);
  }
  return ids;
}

// Reads one X,Y,Z argument; the name is used only to point at the right option in the error.
geometry::Point3 ParsePoint(const std::string& text, const char* name) {
  const auto f = georef::SplitFields(text, ",");
  std::optional<double> v[3];
  // The size test sits in the loop condition, so a wrong number of fields leaves all the values
  // empty and ends in the same error as a field that is not a number.
  for (std::size_t k = 0; k < 3 && f.size() == 3; ++k) v[k] = support::StringToDouble(f[k]);
  if (!v[0] || !v[1] || !v[2]) throw CommandError(std::string("--") + name + " takes X,Y,Z");
  return {*v[0], *v[1], *v[2]};
}

void RequireOriented(const CPixoltDoc& doc) {
  if (!doc.HasOrientedImage()) throw CommandError("The project has no oriented image; run bundle first");
}

// Turns a refused opening into a CommandError, so both commands can go on knowing that the
// collimation is open.
void OpenCollimation(georef::CCollimation& c, CPixoltDoc& doc, georef::CollimationMode mode) {
  const georef::OpenStatus status = c.Open(doc, mode);
  if (status != georef::OpenStatus::Opened) throw CommandError(georef::OpenStatusMessage(status));
}

// Residuals of points against the scaled block: their rays through the scaled orientations.
void PrintCheckPoints(const CPixoltDoc& doc, const georef::CCollimation& c, const std::vector<int>& ids) {
  if (ids.empty()) return;
  // Runs parallel to m_arrImages, so an observation's nImage indexes it directly. Images without a
  // scaled orientation keep a null entry, which must not become a ray.
  std::vector<const COrientation*> scaled;
  for (const CPixoltImage& img : doc.m_arrImages) scaled.push_back(img.m_pOrientationT.get());
  double sumH = 0.0, sumV = 0.0, maxH = 0.0, maxV = 0.0;
  int n = 0;
  std::cout << "Check points (ground - intersection in the scaled block):\n";
  for (const int id : ids) {
    std::vector<CImageObservation> rays;
    for (const georef::PixelObservation& obs : c.GetObservations(id))
      if (scaled[static_cast<std::size_t>(obs.nImage)])
        rays.push_back({scaled[static_cast<std::size_t>(obs.nImage)], obs.ptPixel});
    geometry::Point3 p;
    // One ray fixes no point in space, so at least two are needed. A point that fails is listed
    // but stays out of the statistics.
    if (rays.size() < 2 || !CMultiImageIntersection::IntersectObservations(rays, p)) {
      std::cout << "  " << id << ": not measured\n";
      continue;
    }
    // The ground coordinates are full values while the scaled orientations are relative to the
    // project's origin, so the origin is subtracted before comparing. The lookup with at() relies
    // on RunGcp having checked the IDs and added every point of the file.
    const geometry::Vector3 d(c.m_mapPoints.at(id).ptGround - doc.m_ptOrigin - p);
    // Horizontal and vertical errors are kept apart: a difference of (0.03, 0.04, -0.02) gives h =
    // 0.05 and v = 0.02.
    const double h = std::hypot(d.x(), d.y()), v = std::abs(d.z());
    std::cout << "  " << id << ": dX " << Fixed(d.x(), 4) << " dY " << Fixed(d.y(), 4) << " dZ "
              << Fixed(d.z(), 4) << " (" << rays.size() << " rays)\n";
    sumH += h * h;
    sumV += v * v;
    maxH = std::max(maxH, h);
    maxV = std::max(maxV, v);
    ++n;
  }
  // Without a measured point there is no mean to form, and n would be a zero divisor.
  if (n == 0) return;
  const double gsd = doc.m_dMeanGSD;
  // Adds the value in units of the mean GSD: 0.05 at a GSD of 0.02 becomes " (2.50 GSD)". Without
  // a positive GSD nothing is added.
  auto inGsd = [gsd](double value) {
    return gsd > 0.0 ? " (" + Fixed(value / gsd, 2) + " GSD)" : std::string();
  };
  std::cout << "Check points: " << n << "; horizontal RMS " << Fixed(std::sqrt(sumH / n), 4)
            << inGsd(std::sqrt(sumH / n)) << " max " << Fixed(maxH, 4) << inGsd(maxH) << "; vertical RMS "
            << Fixed(std::sqrt(sumV / n), 4) << inGsd(std::sqrt(sumV / n)) << " max " << Fixed(maxV, 4)
            << inGsd(maxV) << std::endl;
}

// Runs in stages that depend on each other: read and check both files, measure the points, set the
// check points aside, evaluate, apply, and finally test the check points. Input errors are raised
// before the collimation is opened.
void RunGcp(const std::string& project, const std::string& pointsPath, const std::string& observationsPath,
            bool automatic, const std::string& checkText) {
  CPixoltDoc doc;
  OpenProject(doc, project);
  RequireOriented(doc);
  const georef::ControlPointTable table = georef::ReadControlPointTable(pointsPath);
  if (!table.strError.empty()) throw CommandError(table.strError);
  std::set<int> known;
  for (const auto& p : table.arrPoints) known.insert(p.nId);
  const std::vector<int> checks = ParseIds(checkText);
  // A mistyped check ID is refused here; otherwise the point would silently stay in the adjustment
  // as a control point.
  for (const int id : checks)
    if (!known.count(id))
      throw CommandError("Check point " + std::to_string(id) + " is not in the points file");
  const Observations observations = ReadObservations(observationsPath, doc, known);

  // The first import into a project fixes its origin, as the import dialog does.
  std::vector<georef::SFIO_ControlPoint> imported;
  for (const auto& p : table.arrPoints) imported.push_back({std::to_string(p.nId), p.pt});
  // Kept so that a failed evaluation can put back the origin that the next call may replace.
  const geometry::Point3 origin = doc.m_ptOrigin;
  georef::ApplyOriginRule(doc, imported);

  georef::CCollimation c;
  OpenCollimation(c, doc, georef::CollimationMode::Gcp);
  // Drops whatever the opened collimation already held, so the adjustment rests on the given files
  // alone.
  c.m_mapCollimations.clear();
  c.m_mapPoints.clear();
  // Every point of the file is registered, including those without observations, so later lookups
  // by ID succeed.
  for (const auto& p : table.arrPoints) c.AddPoint(p.nId, p.pt);

  int measured = 0, autoTotal = 0, autoClose = 0;
  double autoSum = 0.0, autoMax = 0.0;
  for (const auto& p : table.arrPoints) {
    const auto found = observations.find(p.nId);
    // Not an error: a points file may cover more ground than the project's images, and the
    // remaining points can still be enough.
    if (found == observations.end() || found->second.empty()) {
      std::cout << "Point " << p.nId << ": no observation on the project's images\n";
      continue;
    }
    const auto& given = found->second;
    if (automatic) {
      // From the first observation; one that cannot be measured from hands over to the next.
      std::size_t from = 0;
      // Starts as a failure, so the point counts as measured only if a Collimate call below says
      // so.
      georef::MeasureStatus status = georef::MeasureStatus::InvalidInput;
      // The index outlives the loop on purpose: it names the observation that worked, which the
      // comparison below has to leave out.
      for (; from < given.size(); ++from) {
        status = c.Collimate(p.nId, given[from].nImage, given[from].ptPixel);
        if (status == georef::MeasureStatus::Measured) break;
        std::cout << "Point " << p.nId << " from "
                  << doc.m_arrImages[static_cast<std::size_t>(given[from].nImage)].GetName() << ": "
                  << georef::MeasureStatusMessage(status) << "\n";
      }
      // None of the given observations led to a measurement, and each attempt has already been
      // reported, so the point is passed over.
      if (status != georef::MeasureStatus::Measured) continue;
      // The automatic observations against the given ones, where both exist.
      for (const georef::PixelObservation& obs : c.GetObservations(p.nId)) {
        // On the starting image the pixel was given, not found, so comparing it would only flatter
        // the statistics.
        if (obs.nImage == given[from].nImage) continue;
        for (const georef::PixelObservation& truth : given) {
          if (truth.nImage != obs.nImage) continue;
          // Distance in pixels between the found and the given position. Squares are summed for
          // the RMS: errors of 0.3 and 0.4 px give sqrt((0.09 + 0.16) / 2) = 0.354 px, and both
          // count as within 0.5 px.
          const double e = (obs.ptPixel - truth.ptPixel).norm();
          ++autoTotal;
          autoClose += e <= 0.5 ? 1 : 0;
          autoSum += e * e;
          autoMax = std::max(autoMax, e);
        }
      }
    } else if (given.size() < 2 || !c.SetObservations(p.nId, given)) {
      // Reached without --auto, when a point has a single observation or SetObservations refuses
      // the given set; the point is left out and the run goes on.
      std::cout << "Point " << p.nId << ": its rays do not meet (" << given.size() << " observations)\n";
      continue;
    }
    ++measured;
    std::cout << "Point " << p.nId << ": " << c.GetObservations(p.nId).size() << " observations\n";
  }
  // Stays silent without --auto, and also when no automatic observation fell on an image that has
  // a given one.
  if (autoTotal > 0) {
    std::cout << "Automatic observations against the given ones: " << autoClose << "/" << autoTotal
              << " within 0.5 px (" << Fixed(100.0 * autoClose / autoTotal, 1) << " %), RMS "
              << Fixed(std::sqrt(autoSum / autoTotal), 3) << " px, max " << Fixed(autoMax, 3) << " px\n";
  }
  // Must come before Evaluate. Check points keep their observations, which PrintCheckPoints needs,
  // and are only marked as unused for the adjustment.
  for (const int id : checks) c.SetUsed(id, false);
  if (measured - static_cast<int>(checks.size()) < 3)
    throw CommandError("Fewer than three control points were measured; nothing was changed");

  georef::EvaluateResult result;
  const georef::EvaluateStatus evaluated = georef::Evaluate(c, {}, &result);
  if (evaluated != georef::EvaluateStatus::Done) {
    // Undoes the effect of ApplyOriginRule, so the document has its former origin again when the
    // error leaves this function.
    doc.m_ptOrigin = origin;
    throw CommandError(georef::EvaluateStatusMessage(evaluated) + " (the project keeps its orientations)");
  }
  std::cout << "Similarity through " << result.nFitted << " points, scale " << Fixed(result.dScale, 6) << "\n"
            << "Adjustment: " << result.nControlPoints << " control points and " << result.nTiePoints
            << " tie points; mean image residual " << Fixed(result.dMeanResidual, 2) << " um\n"
            << "Control point residuals (ground - adjusted):\n";
  // The residuals are read from the collimation itself, so this loop has to follow a successful
  // Evaluate.
  for (const auto& [id, coll] : c.m_mapCollimations) {
    // Leaves out the check points, which have no part in the adjustment and get their own list at
    // the end.
    if (!coll.bUsed) continue;
    std::cout << "  " << id << ": " << Fixed(coll.vResidual.x(), 4) << " " << Fixed(coll.vResidual.y(), 4)
              << " " << Fixed(coll.vResidual.z(), 4) << "\n";
  }
  // Nothing is written to the images until this call; the mean GSD and the scaled orientations
  // used below are read after it.
  const georef::ApplyStatus applied = georef::ApplyToImages(c);
  if (applied != georef::ApplyStatus::Applied) throw CommandError(georef::ApplyStatusMessage(applied));
  std::cout << "Applied to the images; Mean GSD " << Fixed(doc.m_dMeanGSD, 5) << "\n"
            << "Report: " << orientation::BundleFolder(doc) << doc.GetProjectName() << ".atout\n";
  // Comes last because it intersects the rays through the orientations that have just been
  // applied.
  PrintCheckPoints(doc, c, checks);
}

// Offers two ways to the same result: two observed points, scaled through the collimation stages,
// or two coordinates in the bundle frame, scaled directly. Both set `before` and `status`, which
// the shared ending reports. If IDs are given they win, and --p0 and --p1 are not looked at.
void RunScale(const std::string& project, const std::string& p0Text, const std::string& p1Text,
              const std::string& idsText, const std::string& observationsPath, double distance) {
  CPixoltDoc doc;
  OpenProject(doc, project);
  RequireOriented(doc);
  // The negated comparison catches NaN as well as zero and negative values, and the second test
  // catches infinity.
  if (!(distance > 0.0) || !std::isfinite(distance)) throw CommandError("Invalid reference distance!");
  // The question is asked only for short distances, because && stops at the first false operand:
  // 0.05 asks, 0.5 does not.
  if (distance < 0.1 && !platform::GetPrompt().Ask("Reference distance seems to be small.\nContinue anyway?",
                                                   platform::Icon::Question))
    throw CommandError("Scale not done");
  double before = 0.0;
  georef::ApplyStatus status;
  if (!idsText.empty()) {
    const std::vector<int> ids = ParseIds(idsText);
    // Two equal IDs would give a distance of zero, from which no scale can be derived.
    if (ids.size() != 2 || ids[0] == ids[1]) throw CommandError("--ids takes two different point IDs: A,B");
    if (observationsPath.empty()) throw CommandError("--ids needs --observations");
    // The final true lets the file contain other points, so the observations file of a gcp run can
    // be reused.
    const Observations observations = ReadObservations(observationsPath, doc, {ids[0], ids[1]}, true);
    georef::CCollimation c;
    OpenCollimation(c, doc, georef::CollimationMode::ScaleModel);
    // The collimation knows the two points as 0 and 1, not by their IDs in the file. Later calls
    // to GetObservations must use the same numbers, and `ids` leads back to the names for the
    // output.
    for (int k = 0; k < 2; ++k) {
      const auto found = observations.find(ids[static_cast<std::size_t>(k)]);
      if (found == observations.end() || !c.SetObservations(k, found->second))
        throw CommandError("Both points must be picked");
    }
    georef::EvaluateOptions options;
    options.dReferenceDistance = distance;
    georef::EvaluateResult result;
    const georef::EvaluateStatus evaluated = georef::Evaluate(c, options, &result);
    if (evaluated != georef::EvaluateStatus::Done)
      throw CommandError(georef::EvaluateStatusMessage(evaluated));
    // The scale is reference over bundle distance, so dividing gives back the unscaled distance: a
    // reference of 10 with scale 2.5 means 4 in the bundle.
    before = distance / result.dScale;
    status = georef::ApplyToImages(c);
    // The two points again, through the scaled orientations.
    geometry::Point3 ends[2];
    // Becomes false when applying fails or a point does not intersect. The check below is then
    // skipped, and a failed status is still reported after the branch.
    bool met = status == georef::ApplyStatus::Applied;
    for (int k = 0; k < 2 && met; ++k) {
      std::vector<CImageObservation> rays;
      // Images without a scaled orientation contribute no ray.
      for (const georef::PixelObservation& obs : c.GetObservations(k))
        if (const COrientation* o =
                doc.m_arrImages[static_cast<std::size_t>(obs.nImage)].m_pOrientationT.get())
          rays.push_back({o, obs.ptPixel});
      met = CMultiImageIntersection::IntersectObservations(rays, ends[k]);
    }
    if (met) {
      // Measures the same two points again in the scaled block. A result of 10.002 for a reference
      // of 10 is printed as 0.0200 %.
      const double reproduced = (ends[1] - ends[0]).norm();
      std::cout << "Reproduced distance between points " << ids[0] << " and " << ids[1] << ": "
                << Fixed(reproduced, 6) << " (" << Fixed(100.0 * (reproduced - distance) / distance, 4)
                << " %)\n";
    }
  } else {
    if (p0Text.empty() || p1Text.empty())
      throw CommandError("Give --p0 and --p1, or --ids with --observations");
    georef::ScaleModelOptions options{ParsePoint(p0Text, "p0"), ParsePoint(p1Text, "p1"), distance};
    // An empty text means the options are acceptable; this has to be settled before the distance
    // between the points is used as a divisor at the end.
    const std::string problem = options.Check();
    if (!problem.empty()) throw CommandError(problem);
    before = (options.p1 - options.p0).norm();
    status = georef::ScaleModel(doc, options);
  }
  // Shared by both ways, so the success message below cannot appear after a failed application.
  if (status != georef::ApplyStatus::Applied) throw CommandError(georef::ApplyStatusMessage(status));
  // For a bundle distance of 4 and a reference of 10 this prints a scale of 2.500000.
  std::cout << "Distance in the bundle " << Fixed(before, 6) << ", reference " << Fixed(distance, 6)
            << ": scale " << Fixed(distance / before, 6) << "\nApplied to the images; Mean GSD "
            << Fixed(doc.m_dMeanGSD, 5) << std::endl;
}

}  // namespace

void AddGeorefCommands(CLI::App& app) {
  auto* gcp = app.add_subcommand("gcp", "Georeference a bundled project with ground control points");
  // Static because the callbacks run during parsing, after this function has returned. The scale
  // command keeps its own set further down, so the two never share a value.
  static std::string project, points, observations, checks;
  static bool automatic = false;
  gcp->add_option("PROJECT", project, "Project file (.pxo)")->required();
  gcp->add_option("--points", points, "Control points: ID, X, Y, Z per line")->required();
  gcp->add_option("--observations", observations, "Pixel observations: ID, image, column, row per line")
      ->required();
  gcp->add_flag("--auto", automatic,
                "Take only the first observation of each point and measure the others automatically");
  gcp->add_option("--check", checks, "Check points left out of the adjustment: ID,...");
  gcp->callback([] { RunGcp(project, points, observations, automatic, checks); });

  auto* scale =
      app.add_subcommand("scale", "Scale a bundled project by a reference distance between two points");
  static std::string scaleProject, p0, p1, ids, scaleObservations;
  static double distance = 0.0;
  scale->add_option("PROJECT", scaleProject, "Project file (.pxo)")->required();
  // None of the options that name the points is marked as required, because either pair will do;
  // RunScale checks that one of them is complete.
  scale->add_option("--p0", p0, "First point in the bundle frame: X,Y,Z");
  scale->add_option("--p1", p1, "Second point in the bundle frame: X,Y,Z");
  scale->add_option("--ids", ids, "Two point IDs of the observations file: A,B");
  scale->add_option("--observations", scaleObservations,
                    "Pixel observations: ID, image, column, row per line");
  scale->add_option("--distance", distance, "True distance between the two points")->required();
  scale->callback([] { RunScale(scaleProject, p0, p1, ids, scaleObservations, distance); });
}

}  // namespace cli

}  // namespace pixolt
