#include "cli/synth_control_points.h"

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include "cli/cli_common.h"
#include "geometry/multi_image_intersection.h"
#include "project/image_import.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "support/text_number.h"

namespace pixolt {

namespace cli {

namespace {

// The comma-separated fields of every line that is neither blank nor a '#' comment, with its
// line number.
std::vector<std::pair<int, std::vector<std::string>>> ReadCsvLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw CommandError("Cannot read " + path);
  std::vector<std::pair<int, std::vector<std::string>>> lines;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    lines.emplace_back(number, std::move(fields));
  }
  return lines;
}

[[noreturn]] void Malformed(const std::string& path, int line, const std::string& expected) {
  throw CommandError(path + " line " + std::to_string(line) + ": expected " + expected);
}

}  // namespace

CGCPCollExMap ReadSynthControlPoints(const std::string& blockFolder, const CPixoltDoc& doc) {
  const CCameraPassport* passport = doc.m_pPassport.get();
  if (!passport) throw CommandError("The project has no camera passport");
  // Resampled copies (undistorted, principal point moved to the centre) no longer have the
  // photographs' pixels.
  if (project::NeedsResampling(*passport)) {
    throw CommandError(
        "The control points' pixels are those of the photographs as taken; this project's copies are "
        "resampled "
        "(lens distortion or an off-centre principal point)");
  }
  const double halfWidth = passport->m_nWidth / 2.0, halfHeight = passport->m_nHeight / 2.0;

  CGCPCollExMap points;
  const std::string groundPath = blockFolder + "/truth/gcp.txt";
  for (const auto& [line, f] : ReadCsvLines(groundPath)) {
    const auto id = f.size() == 4 ? support::StringToInt(f[0]) : std::nullopt;
    const auto e = f.size() == 4 ? support::StringToDouble(f[1]) : std::nullopt;
    const auto n = f.size() == 4 ? support::StringToDouble(f[2]) : std::nullopt;
    const auto h = f.size() == 4 ? support::StringToDouble(f[3]) : std::nullopt;
    if (!id || !e || !n || !h) Malformed(groundPath, line, "ID,E,N,H");
    if (points.count(*id)) Malformed(groundPath, line, "a point id not given before");
    CGCPCollEx& cp = points[*id];
    cp.ptGround = geometry::Point3(*e, *n, *h);
    cp.tiePoint.nId = *id;
    cp.bUsed = 1;
  }

  std::map<std::string, int> imageOf;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i)
    imageOf[support::ToLower(doc.m_arrImages[i].GetName())] = static_cast<int>(i);
  const std::string pixelPath = blockFolder + "/truth/gcp_pixels.txt";
  for (const auto& [line, f] : ReadCsvLines(pixelPath)) {
    const auto id = f.size() == 4 ? support::StringToInt(f[0]) : std::nullopt;
    const auto column = f.size() == 4 ? support::StringToDouble(f[2]) : std::nullopt;
    const auto row = f.size() == 4 ? support::StringToDouble(f[3]) : std::nullopt;
    if (!id || !column || !row) Malformed(pixelPath, line, "ID,image,column,row");
    const auto point = points.find(*id);
    if (point == points.end()) Malformed(pixelPath, line, "a point of " + groundPath);
    const auto image = imageOf.find(support::ToLower(support::FileTitle(f[1])));
    if (image == imageOf.end()) continue;
    point->second.tiePoint.arrColl.push_back({image->second, -1, *column - halfWidth, halfHeight - *row});
  }
  return points;
}

std::optional<Eigen::Matrix4d> BundleToControlSimilarity(const CGCPCollExMap& points, const CPixoltDoc& doc,
                                                         int* fitted) {
  const CCameraPassport* passport = doc.m_pIdealPassport.get();
  std::vector<Eigen::Vector3d> model, control;
  for (const auto& [id, cp] : points) {
    if (!cp.bUsed || !passport) continue;
    std::vector<CImageObservation> rays;
    for (const CSIFTColl& obs : cp.tiePoint.arrColl) {
      if (obs.nImage < 0 || obs.nImage >= static_cast<int>(doc.m_arrImages.size())) continue;
      const CPixoltImage& img = doc.m_arrImages[static_cast<std::size_t>(obs.nImage)];
      if (!img.m_bOriented || !img.m_pOrientation) continue;
      rays.push_back({img.m_pOrientation.get(),
                      geometry::Point2(passport->m_nWidth / 2.0 + obs.x, passport->m_nHeight / 2.0 - obs.y)});
    }
    geometry::Point3 P;
    if (rays.size() < 2 || !CMultiImageIntersection::IntersectObservations(rays, P)) continue;
    model.push_back(P);
    control.push_back(cp.ptGround - doc.m_ptOrigin);
  }
  if (fitted) *fitted = static_cast<int>(model.size());
  if (model.size() < 3) return std::nullopt;
  Eigen::Matrix3Xd from(3, model.size()), to(3, model.size());
  for (std::size_t k = 0; k < model.size(); ++k) {
    from.col(static_cast<Eigen::Index>(k)) = model[k];
    to.col(static_cast<Eigen::Index>(k)) = control[k];
  }
  // Points on one line leave the rotation about it open.
  const Eigen::Matrix3Xd centred = from.colwise() - from.rowwise().mean();
  const Eigen::Vector3d spread = Eigen::JacobiSVD<Eigen::Matrix3Xd>(centred).singularValues();
  if (!(spread(1) > 1e-6 * spread(0))) return std::nullopt;
  const Eigen::Matrix4d similarity = Eigen::umeyama(from, to, true);
  if (!similarity.allFinite()) return std::nullopt;
  return similarity;
}

}  // namespace cli

}  // namespace pixolt
