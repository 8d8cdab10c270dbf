#pragma once
// The ground-truth files of a synthesised block, in folder "truth":
//   cameras.txt     per photograph: name, projection centre, rotation (camera to world, row by
//                   row), local frame; the header gives the origin offset
//   gcp.txt         the control points as a user's file: ID,E,N,H (georeferenced = origin + local)
//   gcp_pixels.txt  ID,image,column,row for every photograph that sees a control point
//                   (pixels of the photograph as written, lens distortion included)
//   scene.json      every parameter of the run and of the generated scene

#include <array>
#include <map>
#include <string>
#include <vector>

#include "synth/layouts.h"
#include "synth/lens.h"
#include "synth/options.h"
#include "synth/scene.h"
#include "synth/truth.h"

namespace pixolt {

namespace synth {

// Each throws synth::Error when the file cannot be written.
void WriteCamerasFile(const std::string& path, const std::vector<ImageTruth>& images,
                      const std::array<double, 3>& origin);
void WriteControlPointFile(const std::string& path, const std::vector<ControlPoint>& points,
                           const std::array<double, 3>& origin);
void WriteObservationFile(const std::string& path, const std::vector<Observation>& observations,
                          const std::vector<ImageTruth>& images);

struct SceneSummary {
  int images = 0;
  int surfacePoints = 0;
  double surfaceSpacing = 0.0;
  std::string cameraMake, cameraModel, cameraSerial, firstDateTime;
};
// What WriteCamerasFile wrote: the origin offset and every photograph's orientation. Throws
// synth::Error when the file cannot be read or a camera line is malformed.
struct CamerasFile {
  std::array<double, 3> origin{};
  bool hasOrigin = false;
  std::vector<ImageTruth> images;
};
CamerasFile ReadCamerasFile(const std::string& path);
// The photographs' orientations by lower-case file title, the way a project names its images.
std::map<std::string, COrientation> CamerasByTitle(const CamerasFile& file);

void WriteSceneFile(const std::string& path, const Options& options, const LayoutPlan& plan,
                    const Scene& scene, const Lens& lens, const SceneSummary& summary);

// Fixed-point text of a number, independent of the process locale.
std::string FormatFixed(double value, int decimals);

}  // namespace synth

}  // namespace pixolt
