#pragma once
// Fotrix models of a reconstructed project: one container per per-image model (folder "Fotrix"
// of the project), built under the progress dialog, and the choice of the container that the
// viewer program opens.

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace pixolt {

class CPixoltDoc;
class CPixoltImage;

namespace reconstruction {

struct FotrixBuildOptions {
  bool askOverwrite = true;  // false: earlier containers are replaced without asking
  int jpegQuality = 92;      // of the photograph inside each container
  bool Check() const { return jpegQuality >= 1 && jpegQuality <= 100; }
};

enum class FotrixBuildStatus {
  Completed,    // every eligible image was tried (some may be skipped)
  Declined,     // the user kept the earlier containers
  CannotClear,  // an earlier container could not be removed
  Aborted,
  BadOptions
};

struct FotrixBuildResult {
  FotrixBuildStatus status = FotrixBuildStatus::Completed;
  int built = 0;
  int skipped = 0;
  std::string elapsed;
};

// The project's "Fotrix" folder, with a trailing separator.
std::string FotrixFolder(const CPixoltDoc& doc);

// Not excluded, bundled, reconstructed, with a scaled orientation and a model name.
bool IsFotrixEligible(const CPixoltImage& image);

// The image's per-image model files in "models": "model_<n>_<title>-<k>.vtp" for exactly this
// title (a title that is only part of another image's title does not match), sorted.
std::vector<std::string> ModelFilesOfImage(const CPixoltImage& image);

// Writes one container per model file of the image; the number written. 0 for an image without
// a bundle orientation, a scaled orientation or a model name.
int BuildFotrixModel(const CPixoltImage& image, const FotrixBuildOptions& options = FotrixBuildOptions());

// The overwrite question, then every image under the progress dialog with the status-bar
// progress, the log lines, the closing message, and the project information.
FotrixBuildResult BuildFotrixModels(CPixoltDoc& doc,
                                    const FotrixBuildOptions& options = FotrixBuildOptions());

// The image's first container in the Fotrix folder, or "" when it has none.
std::string FotrixModelOfImage(const CPixoltImage& image);

// Lower-case titles of the images that have a container (one look at the folder, for panes).
std::set<std::string> ImagesWithFotrixModels(const CPixoltDoc& doc);

// The Fotrix viewer program beside the running executable.
std::string FotrixViewerPath();

// Starts a program with its arguments (no shell); true when it started.
using ProgramStarter =
    std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>;

enum class FotrixViewStatus { Started, NoModel, Unreadable, OtherProject, NoViewer, StartFailed };

// The container of the selected image (an index into the records, -1 for none), else the first
// of the Fotrix folder, in the viewer: "No fotrix model found" when there is none; a container
// that cannot be read or belongs to another project is named in a message and not opened; a
// missing viewer gives "Unable to find '<path>'..." (warning).
FotrixViewStatus ViewFotrixModel(const CPixoltDoc& doc, int selectedImage, const std::string& viewer,
                                 const ProgramStarter& start);

}  // namespace reconstruction

}  // namespace pixolt
