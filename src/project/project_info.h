#pragma once
// Project information: an ini file of facts about the project's history ("projectInfo.ini",
// section "ProjectInfo"; the key "keys" lists every other key written, each preceded by "|").

#include <map>
#include <string>

namespace pixolt {

class CPixoltDoc;

namespace project {
std::string GetProjectInfoPath(const CPixoltDoc& doc);
bool WriteProjectInfo(const CPixoltDoc& doc, const std::string& key, const std::string& value);
// Empties the map and fills it with the non-empty entries; returns their number.
int ReadProjectInfo(const CPixoltDoc& doc, std::map<std::string, std::string>& entries);
// "Image imported", "Image Bundled", "Image Reconstructed", "Image Excluded".
bool WriteImageCounts(const CPixoltDoc& doc);
// The entries that follow from the document as it is now: the four image counts and, with a
// passport, "Camera Name" and "Lens". They replace what the file last recorded.
std::map<std::string, std::string> CurrentProjectFacts(const CPixoltDoc& doc);
// The creation entries written when a project is created.
bool WriteCreationInfo(const CPixoltDoc& doc);
}  // namespace project

}  // namespace pixolt
