#pragma once
// The first two orientation stages of a project (CPixoltDoc::FindFeatures, MatchFeatures and
// HasMatches are defined in feature_stage.cpp): feature detection on the images that have no
// features yet, and matching of all images into the project's match file. Each runs its
// engine call in the worker of a progress dialog.

#include <string>
#include <vector>

class CPixoltDoc;

namespace orientation {

// Full paths of the images without features, in ascending order regardless of case.
std::vector<std::string> ImagesWithoutFeatures(const CPixoltDoc& doc);

}  // namespace orientation
