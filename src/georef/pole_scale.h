#pragma once
// Scale by pole height: with the camera raised on a pole of known height, the projection centres
// of the oriented block lie near one plane at the pole height above the ground. A picked ground
// point and that height give the similarity that puts the ground point at the origin and the
// camera plane at the pole height above it (+Z); every oriented image's scaled orientation is
// carried through it (from the scaled orientation when the image has one, so runs compose).

#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "geometry/math_types.h"
#include "geometry/ucs.h"

namespace pixolt {

class CPixoltDoc;

namespace georef {

// Projection centres of the oriented images in image order: the scaled orientation's, else the
// bundle one's.
std::vector<geometry::Point3> CurrentCameraCentres(const CPixoltDoc& doc);

// The plane fitted through the points by orthogonal least squares: origin at their mean, X and
// Y in the plane, Z along its normal (a right-handed frame). Nothing with fewer than three
// points or points on one line.
std::optional<CUCS> FitCameraPlane(const std::vector<geometry::Point3>& points);

// The distance of `ground` from the camera plane of the document (the pole height the model
// shows), or nothing when the plane cannot be fitted.
std::optional<double> EstimatePoleHeight(const CPixoltDoc& doc, const geometry::Point3& ground);

// The similarity sending `ground` to the origin and its foot on `plane` to (0, 0, pole): scale
// |pole| / distance, the smallest rotation between the two directions. Nothing when the ground
// lies on the plane or the pole height is 0.
std::optional<Eigen::Matrix4d> PoleSimilarity(const CUCS& plane, const geometry::Point3& ground, double pole);

enum class PoleScaleStatus {
  Scaled,
  InvalidEstimate,  // "Extimated height on model is invalid": no plane, or the ground lies on it
  NoPoleHeight,     // "Please insert the pole height": 0 or not a number
  Failed,           // the transform cannot move orientations
  SaveFailed,       // the project could not be saved; the earlier orientations are back
};
std::string PoleScaleStatusMessage(PoleScaleStatus status);

struct PoleScaleOptions {
  geometry::Point3 ptGround;  // scene coordinates (project minus the origin)
  double dPoleHeight = 0.0;   // metres; negative puts the camera plane below the ground point
  // The status OK would give before touching the project (Scaled when the options can be used).
  PoleScaleStatus Check(const CPixoltDoc& doc) const;
};

// Scales the block, writes the exterior orientations, rebuilds the bundle model and the camera
// glyphs, recomputes the Mean GSD, saves the project and sets "Bundle"/"Changed"; when the
// bundle model is loaded its data is also written with the project origin to
// "<project>_wcs.vtp". Nothing of the project changes unless it returns Scaled.
PoleScaleStatus ScaleByPole(CPixoltDoc& doc, const PoleScaleOptions& options);

}  // namespace georef

}  // namespace pixolt
