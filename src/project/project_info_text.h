#pragma once
// The grouped text of a project's information file, as the "Project Info" box and
// `pixolt-cli info` show it.

#include <map>
#include <string>

namespace pixolt {

class CPixoltDoc;

namespace project {
// Lines "- key: value\n" in five groups (project file and creation; image counts; camera;
// orientation run; reconstruction run), each followed by a dashed line; the last two groups
// only when they hold something. Keys are matched without regard to case; others are left out.
// Empty when there are no entries.
std::string ProjectInfoText(const std::map<std::string, std::string>& entries);
// The same from the project's "projectInfo.ini", with the image counts and the camera taken from
// the document as it is now; empty when the file is missing or empty.
std::string ProjectInfoText(const CPixoltDoc& doc);
}  // namespace project

}  // namespace pixolt
