/*
 * Runs feature detection and then matching for a project, each as a blocking engine call inside a
 * modal progress dialog, and skips a stage whose files are already usable. The public functions
 * pack pointers to their own locals into an argument struct, the dialog's worker unpacks it, and
 * the engine reports through a listener. The project's abort flag is shared by the dialog, the
 * engine and the return value. Detection has to come first: it removes the match file, which makes
 * the matching stage run again.
 */
#include "orientation/feature_stage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/bundler.h"
#include "engine/engine_files.h"
#include "orientation/stage_listener.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/run_pumping.h"
#include "project/app_rules.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/profile_keys.h"
#include "support/text_case.h"
#include "support/text_number.h"
#include "view3d/scene.h"

namespace pixolt {

namespace orientation {
namespace {

bool UseGpu(const project::GpuStatus& gpu) {
  return gpu.m_bGpuSupported && gpu.m_bGpuEnabled;
}

// Borrowed pointers only: the project, status and path list belong to FindFeatures and its caller
// and must outlive the dialog run.
struct FindArgument {
  CPixoltDoc* doc;
  const project::GpuStatus* gpu;
  const std::vector<std::string>* paths;
};

// The image count sets the progress range. The scene is marked busy just for the engine call; the
// inner block ends that before the dialog is told to finish.
void FindFeaturesWorker(process::CModalProgressDlg* dlg, void* argument) {
  const auto& arg = *static_cast<FindArgument*>(argument);
  CPixoltDoc& doc = *arg.doc;
  const std::vector<std::string>& paths = *arg.paths;
  dlg->StartProgress(int(paths.size()), "finding features", "", false);
  DialogBundlerListener listener(*dlg);
  std::vector<int> counters;
  const std::string gpuPath = doc.GetProjectFilePath("", "gpu");
  {
    SceneBusy busy(doc.GetScene().m_bBusy);
    process::RunPumping([&] {
      if (UseGpu(*arg.gpu))
        engine::FindFeatures_GPU_Ortho(paths, counters, gpuPath, arg.gpu->m_nGpuImageSize, &listener,
                                       LogEngineLine, &doc.m_bAbort);
      else
        engine::FindFeatures_SIFT_Parallel(paths, counters, arg.gpu->m_nCpuImageSize, &listener,
                                           LogEngineLine, &doc.m_bAbort);
    });
  }
  dlg->EndProcess();
}

// Projects up to this many photographs match every pair; larger ones preselect candidate pairs.
int ExhaustiveMatchingLimit() {
  const auto limit =
      support::StringToInt(support::GetProfileValue(support::keys::kEngineExhaustiveMatchingLimit));
  // A missing or unreadable value, or one below 2, gives 100, since a pair needs two images: "1"
  // gives 100, "2" gives 2.
  return limit && *limit >= 2 ? *limit : 100;
}

// `result` carries the engine's return code back to MatchFeatures, which reads it once the dialog
// has closed.
struct MatchArgument {
  CPixoltDoc* doc;
  const project::GpuStatus* gpu;
  int result = 0;
};

void MatchFeaturesWorker(process::CModalProgressDlg* dlg, void* argument) {
  auto& arg = *static_cast<MatchArgument*>(argument);
  CPixoltDoc& doc = *arg.doc;
  dlg->StartProgress(int(doc.m_arrImages.size()), "matching features", "", false);
  DialogBundlerListener listener(*dlg);
  // Without an ideal passport the engine gets a focal length of 0.
  const double focal = doc.m_pIdealPassport ? doc.m_pIdealPassport->GetFocalPixels() : 0.0;
  // Every image goes in, in project order, with paths built by the same rule that HasMatches later
  // compares with the image list. Changing one side alone would make each run match again.
  std::vector<std::string> paths;
  for (const CPixoltImage& img : doc.m_arrImages)
    paths.push_back(CPixoltImage::PathForTitle(doc.GetProjectFolder(), img.m_strName));
  // Three zeros per image: no camera positions are supplied to the engine.
  const std::vector<double> positions(3 * paths.size(), 0.0);
  const std::string mtc = doc.GetProjectFilePath("", "mtc");
  const std::string gpuPath = doc.GetProjectFilePath("", "gpu");
  const int exhaustiveLimit = ExhaustiveMatchingLimit();
  {
    SceneBusy busy(doc.GetScene().m_bBusy);
    // Whichever branch runs, its return code becomes the result of the stage. The neighbour,
    // inlier and exhaustive limits are the same in both branches, but the threshold is not, so
    // each needs its own setting.
    arg.result = process::RunPumping([&] {
      if (UseGpu(*arg.gpu)) {
        CGPUParams params;
        params.m_nNeighbours = 32;
        params.m_nMinInliers = 20;
        params.m_dThreshold = 5.0;
        params.m_nExhaustiveLimit = exhaustiveLimit;
        return engine::MatchFeatures_GPU_OrthoGPS(paths, ".tif", positions, mtc, focal, params, gpuPath,
                                                  "key", &listener, LogEngineLine, &doc.m_bAbort);
      }
      CSIFTParams params;
      params.m_nNeighbours = 32;
      params.m_nMinInliers = 20;
      params.m_dThreshold = 1.0;
      params.m_nExhaustiveLimit = exhaustiveLimit;
      return engine::MatchFeatures_SIFT_OrthoGPS_Parallel(paths, ".tif", positions, mtc, focal, params, "key",
                                                          &listener, nullptr, &doc.m_bAbort);
    });
  }
  dlg->EndProcess();
}

}  // namespace

// An image is listed if any of its feature files is missing or damaged, so a good "key" file with
// a cut "keyRGB" file is still detected again.
std::vector<std::string> ImagesWithoutFeatures(const CPixoltDoc& doc) {
  std::vector<std::string> paths;
  // A cut or damaged feature file is detected again rather than read as "no features".
  for (const CPixoltImage& img : doc.m_arrImages)
    if (!img.HasFeatures() || !engine::IsKeyFileWhole(support::ReplaceExtension(img.m_strPath, "key")) ||
        !engine::IsRgbFileWhole(support::ReplaceExtension(img.m_strPath, "keyRGB")))
      paths.push_back(img.m_strPath);
  // Names that differ only in case compare as equal, and the stable sort keeps them in project
  // order.
  std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    return support::ToLower(a) < support::ToLower(b);
  });
  return paths;
}

}  // namespace orientation

bool orientation::HasMatches(const CPixoltDoc& doc) {
  if (doc.m_arrImages.empty()) return false;
  // Reused only when the match file and the image list both read and list this project's
  // images in its order: a damaged file or a list of another image set is matched again.
  std::vector<std::string> listed;
  std::vector<engine::PairMatches> pairs;
  // The sizes are compared before the loop, which indexes both lists with the same i. A project of
  // a and b with a list of a and c passes here and fails at i = 1.
  if (!engine::ReadImageList(doc.GetProjectFilePath("", "iml"), listed) ||
      listed.size() != doc.m_arrImages.size() ||
      !engine::ReadMatchFile(doc.GetProjectFilePath("", "mtc"), pairs) || pairs.empty())
    return false;
  for (std::size_t i = 0; i < listed.size(); ++i)
    if (listed[i] != CPixoltImage::PathForTitle(doc.GetProjectFolder(), doc.m_arrImages[i].m_strName))
      return false;
  return true;
}

bool orientation::FindFeatures(CPixoltDoc& doc, const project::GpuStatus& gpu) {
  const std::vector<std::string> paths = orientation::ImagesWithoutFeatures(doc);
  // Leaving here keeps the match file, which still fits the unchanged features.
  if (paths.empty()) return true;
  // Matches name features by index: new or rebuilt feature files make them stale.
  std::error_code ec;
  // The error code form does not throw. The file goes before detection starts, so even an aborted
  // run leaves no old matches behind.
  std::filesystem::remove(doc.GetProjectFilePath("", "mtc"), ec);
  process::LogMessage("Start finding features...");
  orientation::FindArgument arg{&doc, &gpu, &paths};
  // The dialog and the engine get the same abort flag, so an abort set through the dialog reaches
  // the running engine.
  process::CModalProgressDlg dlg(orientation::FindFeaturesWorker, &arg, &doc.m_bBusy, &doc.m_bAbort);
  dlg.DoModal();
  process::LogMessage("End finding features");
  return !doc.m_bAbort;
}

bool orientation::MatchFeatures(CPixoltDoc& doc, const project::GpuStatus& gpu) {
  if (orientation::HasMatches(doc)) return true;
  process::LogMessage("Start matching features...");
  orientation::MatchArgument arg{&doc, &gpu};
  process::CModalProgressDlg dlg(orientation::MatchFeaturesWorker, &arg, &doc.m_bBusy, &doc.m_bAbort);
  dlg.DoModal();
  if (arg.result != 0) {
    process::LogMessage("Process canceled by user...");
    platform::GetPrompt().Message("Process interrupted", platform::Icon::Information);
  } else {
    process::LogMessage("Matching feature done");
  }
  process::LogMessage("End matching features");
  return !doc.m_bAbort;
}

}  // namespace pixolt
