/*
 * Writes the ground truth of a block as text and JSON, and reads the camera file back. Each writer
 * builds its whole text in memory and hands it to WriteText, which throws when the write fails.
 * Numbers in the text files go through FormatFixed. The camera writer and reader share one layout,
 * so the field order and the origin line must change in both together.
 */
#include "synth/truth_files.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <opencv2/core/persistence.hpp>

#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/text_case.h"

namespace pixolt {

namespace synth {

std::string FormatFixed(double value, int decimals) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  // Fails when the fixed-point text does not fit in the 64 characters, as for 1e100 with its 101
  // digits before the point.
  if (result.ec != std::errc()) return "nan";
  std::string text(buffer, result.ptr);
  // With 3 decimals, -0.0004 is first written as "-0.000" and becomes "0.000", while -0.001 keeps
  // its sign because the digit 1 is found.
  if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);  // no "-0.000"
  return text;
}

namespace {
void WriteText(const std::string& path, const std::string& text) {
  if (!support::WriteTextFileAtomically(path, text)) throw Error("Cannot write " + path);
}
}  // namespace

void WriteCamerasFile(const std::string& path, const std::vector<ImageTruth>& images,
                      const std::array<double, 3>& origin) {
  std::string text;
  text += "# True exterior orientations. Local frame: georeferenced E, N, H minus the origin below.\n";
  text += "# The columns of M are the camera axes in the world (x right, y up, z backwards; the camera\n";
  text += "# looks along -z); a point P maps to p = M^T (P - C).\n";
  // ReadCamerasFile recognises this line by its leading "# origin " and parses it; the other
  // header lines are skipped there as comments.
  text += "# origin " + FormatFixed(origin[0], 6) + " " + FormatFixed(origin[1], 6) + " " +
          FormatFixed(origin[2], 6) + "\n";
  text += "# name Cx Cy Cz M00 M01 M02 M10 M11 M12 M20 M21 M22\n";
  for (const ImageTruth& image : images) {
    const geometry::Point3& c = image.orientation.GetN();
    text += image.name;
    for (int k = 0; k < 3; ++k) text += " " + FormatFixed(c[k], 6);
    // Twelve decimals, against six for the centre, because a rounding error in a rotation element
    // is multiplied by the distance to the point.
    for (double m : image.orientation.GetRotMatRows()) text += " " + FormatFixed(m, 12);
    text += "\n";
  }
  WriteText(path, text);
}

// Accepts a file without an origin line, leaving hasOrigin false, and a file without cameras,
// which gives an empty list.
CamerasFile ReadCamerasFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw Error("Cannot read " + path);
  CamerasFile file;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // This test must come before the skipping of '#' lines, or the origin would be dropped as a
    // comment.
    if (line.rfind("# origin ", 0) == 0) {
      std::string hash, word;
      fields >> hash >> word >> file.origin[0] >> file.origin[1] >> file.origin[2];
      // A damaged origin line does not throw; it only leaves hasOrigin false, so callers should
      // check the flag before they use the origin.
      file.hasOrigin = !fields.fail();
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    ImageTruth image;
    geometry::Point3 c;
    std::array<double, 9> rows{};
    // Extraction stops at white space, so an image name containing a space would shift all the
    // fields after it.
    fields >> image.name >> c.x() >> c.y() >> c.z();
    for (double& v : rows) fields >> v;
    // A failed extraction makes the later ones fail too, so one check covers the name and all
    // twelve numbers. Extra text after the last number is ignored.
    if (fields.fail()) throw Error("Malformed camera line in " + path + ": " + line);
    image.orientation.SetN(c);
    image.orientation.SetRotMatRows(rows);
    file.images.push_back(std::move(image));
  }
  return file;
}

// When two names reduce to the same key, the later image in the file replaces the earlier one.
std::map<std::string, COrientation> CamerasByTitle(const CamerasFile& file) {
  std::map<std::string, COrientation> cameras;
  for (const ImageTruth& image : file.images)
    cameras[support::ToLower(support::FileTitle(image.name))] = image.orientation;
  return cameras;
}

void WriteControlPointFile(const std::string& path, const std::vector<ControlPoint>& points,
                           const std::array<double, 3>& origin) {
  std::string text;
  for (const ControlPoint& p : points) {
    text += std::to_string(p.id);
    // Adds the origin back to get georeferenced values: an origin of 512345.25 and a local 1.5
    // give 512346.750000.
    for (int k = 0; k < 3; ++k) text += "," + FormatFixed(origin[k] + p.local[k], 6);
    text += "\n";
  }
  WriteText(path, text);
}

// The image member of an observation indexes the images without a range check, so pass the same
// list, in the same order, that ObserveTargets received.
void WriteObservationFile(const std::string& path, const std::vector<Observation>& observations,
                          const std::vector<ImageTruth>& images) {
  std::string text =
      "# ID,image,column,row (pixels of the photograph, x right, y down, pixel centres at integers)\n";
  for (const Observation& o : observations) {
    text += std::to_string(o.id) + "," + images[o.image].name + "," + FormatFixed(o.column, 4) + "," +
            FormatFixed(o.row, 4) + "\n";
  }
  WriteText(path, text);
}

void WriteSceneFile(const std::string& path, const Options& o, const LayoutPlan& plan, const Scene& scene,
                    const Lens& lens, const SceneSummary& summary) {
  // OpenCV's writer composes the JSON in memory; the file is then written atomically.
  std::string text;
  {
    // In memory mode no file is opened here; the name ".json" does not become a path on disk.
    cv::FileStorage fs(".json",
                       cv::FileStorage::WRITE | cv::FileStorage::MEMORY | cv::FileStorage::FORMAT_JSON);
    if (!fs.isOpened()) throw Error("Cannot write " + path);
    fs << "layout" << LayoutName(o.layout);
    fs << "images" << summary.images;
    // The seed is stored as a string, so a reader must convert it from text.
    fs << "seed" << std::to_string(o.seed);
    fs << "width" << o.width << "height" << o.height;
    fs << "focal_mm" << o.focalMm << "pixel_size_mm" << o.pixelSizeMm << "focal_px" << lens.FocalPx();
    fs << "pp_offset" << std::vector<double>{o.ppOffsetX, o.ppOffsetY};
    fs << "principal_point" << std::vector<double>{lens.Ppx(), lens.Ppy()};
    fs << "distortion_k1_k2_p1_p2_k3" << std::vector<double>(o.distortion.begin(), o.distortion.end());
    fs << "origin" << std::vector<double>(o.origin.begin(), o.origin.end());
    fs << "noise_sigma" << o.noiseSigma;
    fs << "supersampling" << o.supersampling;
    fs << "jpeg_quality" << o.jpegQuality;
    fs << "camera_make" << summary.cameraMake << "camera_model" << summary.cameraModel;
    fs << "camera_serial" << summary.cameraSerial << "first_date_time" << summary.firstDateTime;
    fs << "coverage_min_xy" << std::vector<double>{plan.minX, plan.minY};
    fs << "coverage_max_xy" << std::vector<double>{plan.maxX, plan.maxY};
    // The pole height and the orbit focus appear only for their own layouts, so a reader must
    // expect these keys to be absent.
    if (o.layout == Layout::Pole) fs << "pole_height_m" << plan.poleHeight;
    if (o.layout == Layout::Orbit)
      fs << "orbit_focus" << std::vector<double>{plan.focus.x(), plan.focus.y(), plan.focus.z()};
    fs << "layout_figures"
       << "{";
    // The keys become JSON member names, so they must be valid FileStorage keys, beginning with a
    // letter or an underscore.
    for (const auto& [key, value] : plan.figures) fs << key << value;
    fs << "}";
    fs << "sun_direction"
       << std::vector<double>{scene.light.sunDirection.x(), scene.light.sunDirection.y(),
                              scene.light.sunDirection.z()};
    // A scene may have no terrain, and the key is then left out.
    if (scene.terrain) fs << "ground_base_height" << scene.terrain->baseZ;
    fs << "surface_points" << summary.surfacePoints << "surface_spacing_m" << summary.surfaceSpacing;
    fs << "control_points"
       << "[";
    for (const Target& t : scene.targets) {
      fs << "{"
         << "id" << t.id << "local" << std::vector<double>{t.centre.x(), t.centre.y(), t.centre.z()}
         << "normal" << std::vector<double>{t.n.x(), t.n.y(), t.n.z()} << "axis_u"
         << std::vector<double>{t.u.x(), t.u.y(), t.u.z()} << "axis_v"
         << std::vector<double>{t.v.x(), t.v.y(), t.v.z()} << "size_m" << t.size << "}";
    }
    fs << "]";
    // Closes the storage and returns the finished text, so every map and sequence must have been
    // ended before this.
    text = fs.releaseAndGetString();
  }
  WriteText(path, text);
}

}  // namespace synth

}  // namespace pixolt
