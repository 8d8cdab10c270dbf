/*
 * Turns the per-image models of a project into Fotrix containers and picks the one to show in the
 * viewer. BuildFotrixModels clears earlier containers, then runs FotrixProcess under the modal
 * progress dialog; that loop hands each eligible image to BuildFotrixModel, which writes one
 * container per model file. File names are the only link between images, models and containers: a
 * container keeps the title of its model, so ImageTitleOfModel finds the image for both kinds of
 * file. The document's abort flag and the process timer are shared between the build and its loop,
 * so their order of start, reading and reset matters.
 */
#include "reconstruction/fotrix_build.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>

#include "fotrix/fotrix_create.h"
#include "fotrix/fotrix_model.h"
#include "passport/camera_passport.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/status_progress.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "project/pixolt_image.h"
#include "project/project_info.h"
#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/stopwatch.h"
#include "support/system_info.h"
#include "support/text_case.h"

namespace pixolt {

namespace reconstruction {

namespace fs = std::filesystem;

namespace {

constexpr char kTitle[] = "Building Fotrix models...";

// Values go through C varargs, so strings must be passed as c_str(). Text beyond 1023 characters
// is cut off.
std::string Format(const char* format, auto... values) {
  char text[1024];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The unsigned char parameter matters: std::isdigit is undefined for negative values, which plain
// char can give for non-ASCII bytes. An empty string is not a number.
bool AllDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// "model_<n>_<title>-<k>": the title, or "" for another name.
std::string ImageTitleOfModel(const std::string& modelTitle) {
  const std::string prefix = "model_";
  if (modelTitle.size() <= prefix.size() ||
      !support::EqualsNoCase(modelTitle.substr(0, prefix.size()), prefix))
    return {};
  // The first underscore after the prefix ends the number and the last dash starts the counter, so
  // the title may contain both characters: "model_001_my_img-2-003" gives "my_img-2". A dash
  // directly after the underscore would mean an empty title and is refused.
  const std::size_t underscore = modelTitle.find('_', prefix.size());
  const std::size_t dash = modelTitle.rfind('-');
  if (underscore == std::string::npos || dash == std::string::npos || dash <= underscore + 1) return {};
  if (!AllDigits(modelTitle.substr(prefix.size(), underscore - prefix.size())) ||
      !AllDigits(modelTitle.substr(dash + 1)))
    return {};
  return modelTitle.substr(underscore + 1, dash - underscore - 1);
}

// Passed to FotrixProcess as an untyped pointer and read back after the dialog closes. The two
// counters have different units: built counts containers, skipped counts images.
struct ProcessArgument {
  CPixoltDoc* doc = nullptr;
  FotrixBuildOptions options;
  int built = 0;
  int skipped = 0;
};

// Runs inside DoModal, with the timer already started by BuildFotrixModels. An abort only leaves
// the loop, so the summary line, the reset of the status bar and EndProcess still follow.
void FotrixProcess(process::CModalProgressDlg* dlg, void* argument) {
  auto* arg = static_cast<ProcessArgument*>(argument);
  CPixoltDoc& doc = *arg->doc;
  const int count = int(doc.m_arrImages.size());
  process::ProgressBar& bar = process::StatusProgressBar();
  bar.SetRange(0, count);
  bar.SetStartTime();
  bar.SetText(kTitle);
  dlg->StartProgress(count, kTitle, "", false);
  for (int i = 0; i < count && !doc.m_bAbort; ++i) {
    const CPixoltImage& image = doc.m_arrImages[std::size_t(i)];
    bar.SetPos(i);
    dlg->StepProgress(i, Format("(%d/%d) %s", i + 1, count, image.GetName().c_str()), true);
    platform::PumpMessages();
    // The flag can change while the messages are pumped, so it is read again before the slow work
    // on this image begins.
    if (doc.m_bAbort) break;
    // Images that are not eligible count neither as built nor as skipped, although they have had
    // their progress step.
    if (!IsFotrixEligible(image)) continue;
    // One written container is enough for an image to count as built, even if others of its models
    // failed; those failures are in the log.
    const int n = BuildFotrixModel(image, arg->options);
    if (n < 1) {
      ++arg->skipped;
      process::LogMessage(Format("%s skipped", image.GetName().c_str()));
    } else {
      arg->built += n;
      process::LogMessage(Format("%s built", image.GetName().c_str()));
    }
  }
  const std::string elapsed = support::GetElapsedTime();
  if (arg->skipped > 0)
    process::LogMessage(Format("%d Fotrix model built\n%d models skipped\nProcess Time: %s", arg->built,
                               arg->skipped, elapsed.c_str()));
  else
    process::LogMessage(Format("%d Fotrix model built - Process Time: %s", arg->built, elapsed.c_str()));
  bar.SetPos(0);
  bar.SetText("");
  dlg->EndProcess();
}

}  // namespace

std::string FotrixFolder(const CPixoltDoc& doc) {
  // The closing slash lets callers append a file name by plain concatenation, as BuildFotrixModel
  // does.
  return (fs::path(doc.GetProjectFolder()) / fotrix::kFolderName).string() + "/";
}

bool IsFotrixEligible(const CPixoltImage& image) {
  // The pointer test keeps images without a scaled orientation away from BuildFotrixModel, which
  // copies the orientation from that pointer.
  return !image.m_bExcluded && image.m_bOriented && image.m_pOrientationT && !image.m_strModelName.empty() &&
         image.IsReconstructed();
}

std::vector<std::string> ModelFilesOfImage(const CPixoltImage& image) {
  std::vector<std::string> files;
  if (!image.m_pDoc || image.GetName().empty()) return files;
  const fs::path models = fs::path(image.m_pDoc->GetProjectFolder()) / "models";
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable folder from throwing: the loop ends and
  // the files found so far are returned.
  for (fs::directory_iterator it(models, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The title is cut out of the file name and compared as a whole, ignoring case, so image "a"
    // does not pick up "model_001_ab-001.vtp".
    if (support::EqualsNoCase(support::ExtensionOf(name), "vtp") &&
        support::EqualsNoCase(ImageTitleOfModel(support::FileTitle(name)), image.GetName()))
      files.push_back(it->path().string());
  }
  // Directory iteration has no defined order; sorting makes the build order repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

// Can be called for a single image: exclusion and reconstruction state are not tested here, only
// by IsFotrixEligible in the loop. The result is also 0 when the image has no model files or the
// project has no passport.
int BuildFotrixModel(const CPixoltImage& image, const FotrixBuildOptions& options) {
  if (!image.m_bOriented || !image.m_pOrientationT || image.m_strModelName.empty() || !image.m_pDoc) return 0;
  const CPixoltDoc& doc = *image.m_pDoc;
  // The ideal passport takes precedence; the project's own passport serves only when there is no
  // ideal one.
  const CCameraPassport* passport = doc.m_pIdealPassport ? doc.m_pIdealPassport.get() : doc.m_pPassport.get();
  if (!passport) return 0;
  const std::string folder = FotrixFolder(doc);
  std::error_code ec;
  fs::create_directories(folder, ec);
  int written = 0;
  for (const std::string& model : ModelFilesOfImage(image)) {
    fotrix::FotrixCreateInput input;
    input.modelPath = model;
    input.imagePath = image.GetPath();
    input.projectName = doc.GetProjectName();
    input.imageTitle = image.GetName();
    input.passport = geometry::PassportInterior::Of(*passport);
    input.orientation = *image.m_pOrientationT;
    // Keeping the model's title is what lets FotrixModelOfImage and ImagesWithFotrixModels
    // recognise the image later: "model_001_ab-001.vtp" becomes a container called
    // "model_001_ab-001".
    input.outputPath = folder + support::FileTitle(model) + "." + fotrix::kExtension;
    input.jpegQuality = options.jpegQuality;
    const fotrix::FotrixCreateStatus status = fotrix::FotrixCreate(input);
    if (status == fotrix::FotrixCreateStatus::Written) {
      ++written;
      continue;
    }
    // A failure is logged and the loop goes on with the next model, so the result can be smaller
    // than the number of model files.
    switch (status) {
      case fotrix::FotrixCreateStatus::BadModel:
        process::LogMessage("***Cannot read the model " + support::FileTitle(model) + "***");
        break;
      case fotrix::FotrixCreateStatus::BadPhoto:
        process::LogMessage("***Cannot read the photograph " + image.GetPath() + "***");
        break;
      case fotrix::FotrixCreateStatus::BadCamera:
        process::LogMessage("***No usable camera for " + image.GetName() + "***");
        break;
      default:
        process::LogMessage("***" + support::WriteFailureText(input.outputPath) + "***");
        break;
    }
  }
  return written;
}

FotrixBuildResult BuildFotrixModels(CPixoltDoc& doc, const FotrixBuildOptions& options) {
  FotrixBuildResult result;
  if (!options.Check()) {
    result.status = FotrixBuildStatus::BadOptions;
    return result;
  }
  // The containers are listed and removed before the build, not overwritten one by one, so those
  // of images that no longer yield a container disappear too.
  const std::vector<std::string> earlier = fotrix::ListFotrixFiles(FotrixFolder(doc));
  if (!earlier.empty()) {
    if (options.askOverwrite && !platform::GetPrompt().Ask("Do you want to overwrite previous Fotrix model?",
                                                           platform::Icon::Question)) {
      result.status = FotrixBuildStatus::Declined;
      return result;
    }
    for (const std::string& file : earlier) {
      std::error_code ec;
      // fs::remove also returns false for a file that is already gone, but then leaves ec clear;
      // only a real error stops the build.
      if (!fs::remove(file, ec) && ec) {
        const std::string text = "Unable to remove \"" + file + "\": " + ec.message();
        process::LogMessage(text);
        platform::GetPrompt().Message(text, platform::Icon::Warning);
        result.status = FotrixBuildStatus::CannotClear;
        return result;
      }
    }
  }

  // Must come before the dialog, because FotrixProcess reads the elapsed time from this timer; it
  // is reset only after the last reading.
  support::StartTimer();
  process::LogMessage("Start fotrix reconstruction process...");
  ProcessArgument arg{&doc, options, 0, 0};
  // The dialog gets the addresses of the document's busy and abort flags, and FotrixProcess
  // watches the same abort flag.
  process::CModalProgressDlg dlg(FotrixProcess, &arg, &doc.m_bBusy, &doc.m_bAbort);
  dlg.DoModal();
  result.elapsed = support::GetElapsedTime();
  result.built = arg.built;
  result.skipped = arg.skipped;
  if (doc.m_bAbort) {
    result.status = FotrixBuildStatus::Aborted;
    platform::GetPrompt().Message("Process aborted by user", platform::Icon::Information);
  } else {
    platform::GetPrompt().Message(
        Format("%d Fotrix model built\nProcess Time: %s", result.built, result.elapsed.c_str()),
        platform::Icon::Information);
  }
  // Cleared only after the status has been taken from it; left set, it would end the next build
  // before its first image.
  doc.m_bAbort = 0;
  process::LogMessage("End fotrix process. Elapsed time: " + result.elapsed);
  support::ResetTimer();
  project::WriteProjectInfo(doc, "Last Fotrix process", result.elapsed);
  // Counted from the folder, so after an abort it gives the containers that were finished.
  project::WriteProjectInfo(doc, "Fotrix models",
                            std::to_string(fotrix::ListFotrixFiles(FotrixFolder(doc)).size()));
  project::GetDocumentHost().RefreshImages(doc);
  return result;
}

std::string FotrixModelOfImage(const CPixoltImage& image) {
  if (!image.m_pDoc || image.GetName().empty()) return {};
  for (const std::string& file : fotrix::ListFotrixFiles(FotrixFolder(*image.m_pDoc)))
    if (support::EqualsNoCase(ImageTitleOfModel(support::FileTitle(file)), image.GetName())) return file;
  return {};
}

std::set<std::string> ImagesWithFotrixModels(const CPixoltDoc& doc) {
  std::set<std::string> titles;
  for (const std::string& file : fotrix::ListFotrixFiles(FotrixFolder(doc)))
    if (std::string title = ImageTitleOfModel(support::FileTitle(file)); !title.empty())
      titles.insert(support::ToLower(title));
  // Titles are stored in lower case, so a lookup must lower its key first. Files whose names do
  // not follow the model pattern are left out.
  return titles;
}

std::string FotrixViewerPath() {
  return (fs::path(support::ExecutableFolder()) / "pixolt-fotrix-viewer").string();
}

FotrixViewStatus ViewFotrixModel(const CPixoltDoc& doc, int selectedImage, const std::string& viewer,
                                 const ProgramStarter& start) {
  const std::vector<std::string> files = fotrix::ListFotrixFiles(FotrixFolder(doc));
  if (files.empty()) {
    platform::GetPrompt().Message("No fotrix model found", platform::Icon::Information);
    return FotrixViewStatus::NoModel;
  }
  // The first container is the fallback for no selection (-1), an index out of range, and an image
  // without a container of its own.
  std::string path = files.front();
  if (selectedImage >= 0 && selectedImage < int(doc.m_arrImages.size()))
    if (std::string own = FotrixModelOfImage(doc.m_arrImages[std::size_t(selectedImage)]); !own.empty())
      path = own;
  fotrix::FotrixModel model;
  // The container is read here before the viewer is looked for, so a damaged or foreign one is
  // reported by name and no program starts.
  const fotrix::FotrixReadStatus read = fotrix::ReadFotrixModel(path, model);
  if (read != fotrix::FotrixReadStatus::Ok) {
    platform::GetPrompt().Message(fotrix::FotrixReadMessage(read, path), platform::Icon::Warning);
    return FotrixViewStatus::Unreadable;
  }
  const bool ownImage = std::any_of(
      doc.m_arrImages.begin(), doc.m_arrImages.end(),
      [&](const CPixoltImage& i) { return support::EqualsNoCase(i.GetName(), model.imageTitle); });
  // Both must fit: the project name exactly, and the image title, ignoring case, among the images
  // of this document.
  if (model.projectName != doc.GetProjectName() || !ownImage) {
    platform::GetPrompt().Message(
        "The Fotrix model \"" + fs::path(path).filename().string() + "\" belongs to another project.",
        platform::Icon::Warning);
    return FotrixViewStatus::OtherProject;
  }
  std::error_code ec;
  if (!fs::is_regular_file(viewer, ec)) {
    platform::GetPrompt().Message("Unable to find '" + viewer + "'\nPlease contact Tessaro Software",
                                  platform::Icon::Warning);
    return FotrixViewStatus::NoViewer;
  }
  // Calling an empty std::function would throw, so a missing starter is treated as a failed start.
  if (!start || !start(viewer, {path})) {
    platform::GetPrompt().Message("Unable to start '" + viewer + "'", platform::Icon::Warning);
    return FotrixViewStatus::StartFailed;
  }
  return FotrixViewStatus::Started;
}

}  // namespace reconstruction

}  // namespace pixolt
