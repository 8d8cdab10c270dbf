#pragma once
// Accuracy and completeness of a project's dense model against the truth of a synthesised block
// (pixolt-cli synth): the model is placed in the truth frame by the similarity of the oriented
// cameras onto the true ones (rotation from their attitudes, scale and shift from their centres),
// then compared with the true surface samples.

#include <string>

class vtkPolyData;

namespace pixolt {

class CPixoltDoc;

namespace cli {

struct DenseTruthFigures {
  long long points = 0;          // dense points compared
  long long truthSamples = 0;    // true surface samples seen by two photographs or more
  int cameras = 0;               // camera centres in the similarity
  double centreRms = 0.0;        // of the similarity, metres
  double gsd = 0.0;              // nominal ground sample distance of the block, metres
  double radius = 0.0;           // completeness radius: max(step x GSD, 2 GSD)
  double meanDistanceGsd = 0.0;  // mean distance of the dense points to the true surface
  double medianDistanceGsd = 0.0;
  double p90DistanceGsd = 0.0;         // 90th percentile
  double beyond3Gsd = 0.0;             // share of the points farther than 3 GSD: gross errors
  double meanSignedGsd = 0.0;          // along the true normals: a bias of the whole cloud
  double completeness = 0.0;           // share of the seen samples with a dense point within the radius
  double completenessFootprint = 0.0;  // the same, over the samples within 5 radii of the dense cloud
};

// Throws CommandError when the block's truth (cameras.txt, scene.json, surface.vtp) cannot be
// read, the project has no target model, or fewer than three cameras match.
DenseTruthFigures CompareTargetWithTruth(const CPixoltDoc& doc, const std::string& blockFolder, int step,
                                         const std::string& missedPath = "",
                                         const std::string& errorsPath = "");
// The same for any cloud: in the project's frame, or already in the truth frame (`inTruthFrame`,
// e.g. another program's cloud from an orientation aligned to the true cameras).
// `missedPath`, when given, receives the seen truth samples without a dense point within the
// radius, one per line: "x y z nx ny nz views distance" (truth frame, distance to the nearest
// dense point), to see where the cloud falls short. `errorsPath`, when given, receives every dense
// point with the normal of its nearest true sample and its signed distance along it, one per line:
// "x y z nx ny nz signed" (truth frame), to see where the cloud is off.
DenseTruthFigures CompareCloudWithTruth(const CPixoltDoc& doc, vtkPolyData* cloud,
                                        const std::string& blockFolder, int step, bool inTruthFrame,
                                        const std::string& missedPath = "",
                                        const std::string& errorsPath = "");

// "points 123, mean distance 0.31 GSD (median 0.2), completeness 91.2 % (footprint 97.0 %) ..."
void PrintDenseFigures(const DenseTruthFigures& figures, const std::string& indent);

}  // namespace cli

}  // namespace pixolt
