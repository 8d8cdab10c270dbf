/*
 * Builds control points for a project from a synthesised block's two truth files. The ground file
 * is read first and creates the points; the pixel file then adds image observations to them, so it
 * can only refer to ids already read. Images are matched by name without regard to case, and
 * pixels are converted to coordinates centred on the raster. Malformed input ends the whole read
 * with an error giving file and line, and no partial result is returned.
 */
#include "cli/synth_control_points.h"

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "cli/cli_common.h"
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
    // Files with CRLF line ends keep the '\r' after getline; left in place, it would become part
    // of the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The blank test must come first: on a blank line the search gives npos, which is no valid
    // index for the '#' test. Skipped lines still advance the number, so error messages match what
    // an editor shows.
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    std::vector<std::string> fields;
    // Empty fields in the middle are kept, but nothing is added after a final comma: "7,1,2,"
    // gives three fields and "7,1,2,3," gives four.
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) fields.push_back(field);
    lines.emplace_back(number, std::move(fields));
  }
  return lines;
}

// Being noreturn, it ends the caller's path, so the optionals tested before a call can be
// dereferenced after it.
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
  // Half the raster size in pixels, the shift from a corner origin to the centre used for the
  // observations below.
  const double halfWidth = passport->m_nWidth / 2.0, halfHeight = passport->m_nHeight / 2.0;

  CGCPCollExMap points;
  const std::string groundPath = blockFolder + "/truth/gcp.txt";
  for (const auto& [line, f] : ReadCsvLines(groundPath)) {
    // A wrong field count leaves every value empty, so one test covers both a short line and an
    // unreadable number, and no missing field is accessed.
    const auto id = f.size() == 4 ? support::StringToInt(f[0]) : std::nullopt;
    const auto e = f.size() == 4 ? support::StringToDouble(f[1]) : std::nullopt;
    const auto n = f.size() == 4 ? support::StringToDouble(f[2]) : std::nullopt;
    const auto h = f.size() == 4 ? support::StringToDouble(f[3]) : std::nullopt;
    if (!id || !e || !n || !h) Malformed(groundPath, line, "ID,E,N,H");
    // Checked before operator[], which would create the point and make a repeated id look like an
    // overwrite.
    if (points.count(*id)) Malformed(groundPath, line, "a point id not given before");
    CGCPCollEx& cp = points[*id];
    cp.ptGround = geometry::Point3(*e, *n, *h);
    // The tie point carries the same id as the map key, so both ways of finding the point agree.
    cp.tiePoint.nId = *id;
    cp.bUsed = 1;
  }

  std::map<std::string, int> imageOf;
  // The value is the image's index in the document, so the result holds only while the image order
  // stays the same. If two names differ only in case, the later image wins.
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i)
    imageOf[support::ToLower(doc.m_arrImages[i].GetName())] = static_cast<int>(i);
  const std::string pixelPath = blockFolder + "/truth/gcp_pixels.txt";
  for (const auto& [line, f] : ReadCsvLines(pixelPath)) {
    const auto id = f.size() == 4 ? support::StringToInt(f[0]) : std::nullopt;
    const auto column = f.size() == 4 ? support::StringToDouble(f[2]) : std::nullopt;
    const auto row = f.size() == 4 ? support::StringToDouble(f[3]) : std::nullopt;
    if (!id || !column || !row) Malformed(pixelPath, line, "ID,image,column,row");
    const auto point = points.find(*id);
    // Tested before the image, so an unknown id is an error even on a line whose image is not in
    // the project.
    if (point == points.end()) Malformed(pixelPath, line, "a point of " + groundPath);
    const auto image = imageOf.find(support::ToLower(support::FileTitle(f[1])));
    // A project may hold only some of the block's photographs; observations in the others are
    // skipped without an error.
    if (image == imageOf.end()) continue;
    // Rows count downwards and the stored y upwards, hence the reversed subtraction. For a 2000 x
    // 1500 raster, column 1200 and row 300 become 200 and 450.
    point->second.tiePoint.arrColl.push_back({image->second, -1, *column - halfWidth, halfHeight - *row});
  }
  // Points that no project image observes are returned too, with an empty observation list.
  return points;
}

}  // namespace cli

}  // namespace pixolt
