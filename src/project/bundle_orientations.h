#pragma once
// Orientations of the project's images from the engine's bundle result file.

#include <string>

namespace pixolt {

class CPixoltDoc;

namespace project {

// Every image loses its orientation; the oriented cameras of the result (when its camera count
// is the image count) get one with the project's ideal interior orientation.
void ReadBundleOrientations(CPixoltDoc& doc, const std::string& resultPath);

}  // namespace project
}  // namespace pixolt
