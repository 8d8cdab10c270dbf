#pragma once
// The control points of a synthesised block (pixolt-cli synth) for a project made from its
// photographs: the adjustment's points from the block's truth files, and the similarity that
// brings the bundle frame into the control frame.

#include <optional>
#include <string>

#include <Eigen/Core>

#include "geometry/control_points.h"

namespace pixolt {

class CPixoltDoc;

namespace cli {

// Reads BLOCK/truth/gcp.txt ("ID,E,N,H") and BLOCK/truth/gcp_pixels.txt ("ID,image,column,row",
// '#' starts a comment) into used points with their ground coordinates as read and one
// image-centred observation per project image whose name is the photograph's file title (any
// case); observations of photographs that are not in the project are left out. The pixels are
// those of the photographs as taken, so the project must hold them unresampled: a passport with
// distortion or an off-centre principal point is refused. Throws CommandError for a missing or
// malformed file, an observation of an unknown point, or such a passport.
CGCPCollExMap ReadSynthControlPoints(const std::string& blockFolder, const CPixoltDoc& doc);

// The similarity (scale, rotation, translation) from the bundle frame of the images' orientations
// into the control frame (ground minus the project origin), fitted by least squares to the used
// points whose observed rays meet in the bundle frame. Nothing when fewer than three points
// meet. `fitted` gets the number of points taken.
std::optional<Eigen::Matrix4d> BundleToControlSimilarity(const CGCPCollExMap& points, const CPixoltDoc& doc,
                                                         int* fitted = nullptr);

}  // namespace cli

}  // namespace pixolt
