#pragma once
// Apply to Images: the orientations of the last evaluation become the project's scaled
// orientations; the exterior orientations, the bundle model, the camera glyphs and the mean
// ground sample distance follow, the report is kept as the project's adjustment report
// (".atout") and the project is saved. Nothing of the project changes when any of it fails.

#include <string>

#include "georef/collimation.h"

namespace pixolt {

namespace georef {

enum class ApplyStatus {
  Applied,
  NotEvaluated,  // "Evaluate transformation before!"
  Diverged,      // the last evaluation did not converge: refused
  Failed,        // the transform cannot move orientations
  SaveFailed,    // the project could not be saved; the earlier orientations are back
};
std::string ApplyStatusMessage(ApplyStatus status);

ApplyStatus ApplyToImages(CCollimation& collimation);

// The same for a similarity given directly (bundle frame to the local scaled frame), without
// an adjustment: Scale Model from two points and a distance. With `fromScaled` an image that
// already has a scaled orientation is moved from that one (the transforms compose).
ApplyStatus ApplySimilarity(CPixoltDoc& doc, const Eigen::Matrix4d& similarity, bool fromScaled = false);

// The scale about p0 that makes |p1 - p0| the distance `d` (points in the bundle frame).
struct ScaleModelOptions {
  geometry::Point3 p0;
  geometry::Point3 p1;
  double dDistance = 0.0;
  // "" when the options can be used, else why not.
  std::string Check() const;
};
ApplyStatus ScaleModel(CPixoltDoc& doc, const ScaleModelOptions& options);

}  // namespace georef

}  // namespace pixolt
