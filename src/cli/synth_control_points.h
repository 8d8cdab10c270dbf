#pragma once
// The control points of a synthesised block (pixolt-cli synth) for a project made from its
// photographs: the adjustment's points from the block's truth files.

#include <string>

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

}  // namespace cli

}  // namespace pixolt
