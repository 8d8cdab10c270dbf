#pragma once
// Export of the project's target model in one of six formats chosen by the file extension:
// "vtp" keeps the local coordinates and records the origin; "ply", "obj", "wrl", "xyzrgb" and
// "xyz" receive absolute coordinates (local + the project origin). OBJ and VRML are exported
// from the scene's render window, so they need one (a view, or an off-screen window on an X
// display).

#include <string>

namespace pixolt {

class CPixoltDoc;

namespace reconstruction {

enum class ExportStatus {
  Exported,
  NoTargetModel,   // the target model is not loaded
  UnknownFormat,   // another extension, or none
  NoRenderWindow,  // OBJ or VRML without a render window
  WriteFailed      // the file could not be written (nothing is left at the path)
};

struct ExportResult {
  ExportStatus status = ExportStatus::WriteFailed;
  long long points = 0;
};

// The lower-cased extension of a path without the dot ("" when it has none).
std::string ExportExtension(const std::string& path);

// Writes the target model to `path`; status-bar progress "Export model..".
ExportResult ExportTargetModel(CPixoltDoc& doc, const std::string& path);

// The document command: writes, then "%d points exported" or "Unable to export model!".
bool ExportModelCommand(CPixoltDoc& doc, const std::string& path);

}  // namespace reconstruction

}  // namespace pixolt
