#pragma once
// The first two orientation stages of a project: feature detection on the images that have no
// features yet, and matching of all images into the project's match file. Each runs its
// engine call in the worker of a progress dialog.

#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;

namespace project {
class GpuStatus;
}

namespace orientation {

// The GPU path of the engine is taken when the status says supported and enabled.
// Features of the images without them; true when nothing was left to do or not aborted.
bool FindFeatures(CPixoltDoc& doc, const project::GpuStatus& gpu);
// The match file, unless it holds a pair already; true when it did or the run was not aborted.
bool MatchFeatures(CPixoltDoc& doc, const project::GpuStatus& gpu);
// The project has an image and its match file holds at least one block header.
bool HasMatches(const CPixoltDoc& doc);

// Full paths of the images without features, in ascending order regardless of case.
std::vector<std::string> ImagesWithoutFeatures(const CPixoltDoc& doc);

}  // namespace orientation

}  // namespace pixolt
