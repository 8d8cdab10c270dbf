#pragma once
// The adjustment of the whole block with control points: tie points and control points
// together, the adjusted orientations, each control point's residual and the report.

#include <vector>

#include "adjustment/tssba.h"
#include "geometry/control_points.h"
#include "geometry/orientation.h"

class vtkLinearTransform;

namespace pixolt {

class CPixoltDoc;

namespace orientation {
// Adjusts the oriented images of the project with the used control points that have two
// observations or more (their ground coordinates minus the project origin) and the tie points
// of the bundle result, brought into the control frame by `transform` when given.
//  - `adjusted` gets one orientation per image (a fresh one for images that are not oriented);
//  - each control point taking part gets vResidual = (ground - origin) - intersection of its
//    rays through the adjusted orientations (NaN when they do not meet);
//  - the report goes to the bundle folder (project name + ".atout_t"); when it cannot be
//    written "Unable to write output files!" is shown and the results stand;
//  - the optional outputs get the number of tie and control points and the mean residual
//    (the mean of the summary's root mean squares in x and y, micrometres).
// Returns -1 with fewer than 2 images, without ideal passport or readable tie points, or when
// the transform cannot move orientations; otherwise the adjustment's result (negative when it
// failed: the outputs are untouched and nothing is written).
double AdjustWithControlPoints(CGCPCollExMap& points, std::vector<COrientation>& adjusted, CPixoltDoc& doc,
                               vtkLinearTransform* transform, int* tiePointCount = nullptr,
                               int* controlPointCount = nullptr, double* meanResidual = nullptr,
                               const adjustment::Progress& progress = {});
}  // namespace orientation

}  // namespace pixolt
