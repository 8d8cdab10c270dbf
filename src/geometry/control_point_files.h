#pragma once
// The control points of a project, kept in its folder: ground control points in
// "ControlPoints.gcp", the two distance points of the scale mode in "ControlPoints.dcp".
//
// Text, one record a line, numbers exact and independent of the locale:
//   # Pixolt control points 1
//   coll <id> <image> <used> <ground X Y Z> <model X Y Z> <pixel x y> <residual X Y Z> <label>
//   ex <id> <used> <ground X Y Z> <residual X Y Z> <tie id> <model X Y Z> <std dev XY Z> <n>
//   obs <image> <feature> <x> <y>                       n lines after their "ex" line
//   end
// "coll" lines fill the collimation map, "ex" lines the point map; the label is the rest of the
// line (at most 16 characters are kept).

#include <string>

#include "geometry/control_points.h"

namespace pixolt {

namespace geometry {
// Both maps from the file in `projectFolder` (with or without trailing separator). A missing
// file gives empty maps; a damaged one (a bad number, a short observation list, an id twice,
// or a file without its "end") gives false and leaves the maps as they were.
bool ReadGcpFiles(const std::string& projectFolder, CGCPCollMap& collimations, CGCPCollExMap& points);
bool ReadDcpFiles(const std::string& projectFolder, CGCPCollMap& collimations, CGCPCollExMap& points);
// Writes the file in place of the old one (never half a file); false when it cannot be written.
bool WriteGcpFiles(const std::string& projectFolder, const CGCPCollMap& collimations,
                   const CGCPCollExMap& points);
bool WriteDcpFiles(const std::string& projectFolder, const CGCPCollMap& collimations,
                   const CGCPCollExMap& points);

// The same for a file named directly.
bool ReadControlPointFile(const std::string& path, CGCPCollMap& collimations, CGCPCollExMap& points);
bool WriteControlPointFile(const std::string& path, const CGCPCollMap& collimations,
                           const CGCPCollExMap& points);
}  // namespace geometry

}  // namespace pixolt
