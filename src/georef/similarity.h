#pragma once
// The similarity (rotation, translation, uniform scale) that brings the bundle frame into the
// control frame.

#include <optional>
#include <vector>

#include <Eigen/Core>

#include "geometry/control_points.h"
#include "geometry/math_types.h"

namespace pixolt {

class CPixoltDoc;

namespace georef {

// The similarity taking `from` onto `to` (as a 4x4 matrix, points as columns) by least
// squares. Three points or more that are not on one line: the full fit. Two points, or points
// on one line: the scale and translation of the line and the smallest rotation between the two
// directions (the rotation about the line is left out, not guessed). Nothing with fewer than
// two points, with coincident points, or when the lists differ in length.
std::optional<Eigen::Matrix4d> FitSimilarity(const std::vector<geometry::Point3>& from,
                                             const std::vector<geometry::Point3>& to);

// The similarity from the bundle frame of the images' orientations into the control frame
// (ground minus the project origin), fitted to the used points whose observed rays meet in the
// bundle frame. Nothing when fewer than three points meet or they lie on one line. `fitted`
// gets the number of points taken.
std::optional<Eigen::Matrix4d> BundleToControlSimilarity(const CGCPCollExMap& points, const CPixoltDoc& doc,
                                                         int* fitted = nullptr);

}  // namespace georef

}  // namespace pixolt
