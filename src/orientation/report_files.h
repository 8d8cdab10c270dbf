#pragma once
// What the text reports of an oriented block share: printf formatting that ignores the
// process locale (a GUI may switch LC_NUMERIC to decimal commas), the version text of their
// headers and the project's bundle folder.

#include <string>

namespace pixolt {

class CPixoltDoc;

namespace orientation {

// printf into a string in the "C" locale.
std::string CFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The version in report headers: "," replaced by ".", cut before the third "." (1.6.1.0 gives
// 1.6.1).
std::string ReportVersionText(const std::string& version);

// The project folder's "Bundle" folder, created when missing. The engine writes its own output
// into "bundle" there: a folder of that name in any letter case is the same folder (as it is on
// a case-insensitive file system). Empty when it cannot be created.
std::string BundleFolder(const CPixoltDoc& doc);

}  // namespace orientation

}  // namespace pixolt
