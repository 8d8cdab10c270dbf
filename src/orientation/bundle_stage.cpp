#include "orientation/bundle_stage.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/bundle_run.h"
#include "engine/passport_check.h"
#include "geometry/bundle_result.h"
#include "orientation/bundle_model.h"
#include "orientation/exterior_orientations.h"
#include "orientation/feature_stage.h"
#include "orientation/stage_listener.h"
#include "passport/camera_passport.h"
#include "platform/prompt.h"
#include "process/log.h"
#include "process/progress.h"
#include "process/run_pumping.h"
#include "project/bundle_orientations.h"
#include "project/doc_host.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "view3d/scene.h"
#include "view3d/standard_view.h"

namespace pixolt {

namespace fs = std::filesystem;

namespace orientation {

double MaxReprojectionErrorFor(const CCameraPassport& passport) {
  return std::max(passport.m_nWidth, passport.m_nHeight) * 0.00125 * 3;
}

CDoBundleParams ProjectBundleParams(const CPixoltDoc& doc) {
  CDoBundleParams params;
  params.m_strImageList = doc.GetProjectFilePath("", "iml");
  params.m_strMatchFile = doc.GetProjectFilePath("", "mtc");
  params.m_dFocal = doc.m_pIdealPassport ? doc.m_pIdealPassport->GetFocalPixels() : 0.0;
  params.m_bFixedInterior = 1;
  params.m_bRefineFocal = 0;
  params.m_dFocalPriorWeight = 1e9;
  params.m_nInitImage1 = -1;
  params.m_nInitImage2 = -1;
  params.m_bRefineDistortion = 0;
  params.m_dPnPThreshold = -1.0;
  params.m_dMaxReprojError = doc.m_pIdealPassport ? MaxReprojectionErrorFor(*doc.m_pIdealPassport) : -1.0;
  params.m_dMinTriAngle = 3.0;
  params.m_dInitMinAngle = 5.0;
  params.m_strResultName = doc.GetProjectName() + ".bro";
  params.m_strOutputFolder = doc.GetProjectFolder() + "bundle";
  params.m_dMergeMaxReprojError = 5.0;
  return params;
}

BundleVerdict JudgeBundleResult(const std::string& resultPath) {
  const std::optional<geometry::BundleResult> result = geometry::ReadBundleResult(resultPath, true);
  if (!result) return BundleVerdict::Failed;
  const auto oriented = std::count_if(result->cameras.begin(), result->cameras.end(),
                                      [](const geometry::BundleCamera& c) { return c.IsOriented(); });
  return engine::IsAcceptedBlock(result->points.size(), std::size_t(oriented), result->cameras.size())
             ? BundleVerdict::Accepted
             : BundleVerdict::Rejected;
}

std::string PendingResultPath(const std::string& resultPath) {
  const fs::path path(resultPath);
  return (path.parent_path() / ("." + path.filename().string() + ".new")).string();
}

bool RunJudgedBundle(const CDoBundleParams& params, const std::string& resultPath,
                     const std::function<int(const CDoBundleParams&)>& run) {
  // The run writes beside the earlier result, which it replaces only once accepted: a failed,
  // killed or interrupted re-bundle keeps the last good result.
  const std::string pending = PendingResultPath(resultPath);
  CDoBundleParams pendingParams = params;
  pendingParams.m_strResultName = fs::path(pending).filename().string();
  std::error_code ec;
  fs::remove(pending, ec);  // a leftover of an earlier run must not be judged for this one
  const bool accepted = run(pendingParams) == 0 && JudgeBundleResult(pending) == BundleVerdict::Accepted;
  if (accepted) fs::rename(pending, resultPath, ec);
  if (!accepted || ec) fs::remove(pending, ec);
  return accepted && !ec;
}

namespace {

void UnloadAllModels(CPixoltDoc& doc) {
  std::vector<std::string> names;
  for (const auto& entry : doc.m_mapModels) names.push_back(entry.first);
  for (const std::string& name : names) doc.UnloadModel(name, false);
  doc.m_bBundleModelLoaded = 0;
  doc.GetScene().Render();
}

void ClearOrientationFlags(CPixoltDoc& doc) {
  for (CPixoltImage& img : doc.m_arrImages) img.m_bOriented = 0;
}

// A failed save has been shown already; the log keeps its reason.
bool SaveProject(CPixoltDoc& doc) {
  if (doc.DoFileSave()) return true;
  process::LogMessage(doc.GetLastError());
  return false;
}

struct BundleArgument {
  CPixoltDoc* doc;
  bool accepted = false;
  bool saved = true;            // the project and the bundle cloud were written
  std::string passportWarning;  // the engine's passport warning line, if any
};

// Shows the earlier result again after a run that was not accepted.
void RestoreEarlierResult(CPixoltDoc& doc, const std::vector<CPixoltImage>& before) {
  doc.m_arrImages = before;
  if (!doc.HasOrientedImage()) return;
  orientation::LoadBundleModel(doc);
  doc.LoadCameraPositions(doc.m_nCameraRepresentation);
}

void RunBundleWorker(process::CModalProgressDlg* dlg, void* argument) {
  auto& arg = *static_cast<BundleArgument*>(argument);
  CPixoltDoc& doc = *arg.doc;
  DialogBundlerListener listener(*dlg);

  const std::vector<CPixoltImage> before = doc.m_arrImages;
  UnloadAllModels(doc);
  ClearOrientationFlags(doc);

  const CDoBundleParams params = ProjectBundleParams(doc);
  const std::string resultPath = doc.GetProjectFilePath("", "bro");
  arg.accepted = RunJudgedBundle(params, resultPath, [&](const CDoBundleParams& p) {
    dlg->StartProgress(100, "Run bundle", "", false);
    platform::PumpMessages();
    SceneBusy busy(doc.GetScene().m_bBusy);
    const auto log = [&arg](const std::string& line) {
      LogEngineLine(line);
      if (line.rfind(engine::kPassportWarningPrefix, 0) == 0) arg.passportWarning = line;
    };
    // The engine polls the flag between its work items and between adjustment iterations.
    const int rc = process::RunPumping([&] { return engine::DoBundle(p, &listener, log, &doc.m_bAbort); });
    platform::PumpMessages();
    return rc;
  });

  if (!arg.accepted) {
    UnloadAllModels(doc);
    RestoreEarlierResult(doc, before);
    dlg->EndProcess();
    // An interrupted run is the user's choice, not an error of the block.
    if (doc.m_bAbort) {
      process::LogMessage("Process canceled by user...");
      return;
    }
    process::LogMessage("BUNDLE ERROR");
    platform::GetPrompt().Message("Bundle process error!", platform::Icon::Warning);
    return;
  }

  project::ReadBundleOrientations(doc, resultPath);
  orientation::WriteExteriorOrientations(doc);
  if (!SaveProject(doc)) {
    arg.saved = false;
    dlg->EndProcess();
    return;
  }
  const auto missing = std::count_if(doc.m_arrImages.begin(), doc.m_arrImages.end(),
                                     [](const CPixoltImage& img) { return !img.m_bOriented; });
  if (missing == 0) {
    process::LogMessage("ALL IMAGES ARE BUNDLED");
  } else {
    char line[64];
    std::snprintf(line, sizeof line, "WARNING: %d IMAGES ARE NOT BUNDLED", int(missing));
    process::LogMessage(line);
  }
  if (!orientation::WriteBundleCloud(doc)) {
    arg.saved = false;
    const std::string cloud = doc.GetProjectFilePath("", "vtp");
    process::LogMessage(support::WriteFailureText(cloud));
    platform::GetPrompt().Message(support::WriteFailureText(cloud), platform::Icon::Warning);
  }
  orientation::LoadBundleModel(doc);
  doc.LoadCameraPositions(doc.m_nCameraRepresentation);
  if (doc.HasRenderWindow()) doc.SetStandardView(view3d::StandardView::Top);
  doc.UpdateGlyphScale();
  process::LogMessage("Project saved...");
  dlg->EndProcess();
}

}  // namespace
}  // namespace orientation

bool orientation::RunBundle(CPixoltDoc& doc, std::string* passportWarning) {
  if (!orientation::HasMatches(doc)) return false;
  process::LogMessage("Start bundle process...");
  orientation::BundleArgument arg{&doc, false, true, {}};
  // Abort (or Ctrl+C on the command line) stops the engine at its next step; the earlier result
  // stays, as after a failed run.
  process::CModalProgressDlg dlg(orientation::RunBundleWorker, &arg, &doc.m_bBusy, &doc.m_bAbort);
  dlg.DoModal();
  process::LogMessage("End bundle process");
  project::GetDocumentHost().RefreshImages(doc);
  if (!arg.accepted || !arg.saved) return false;
  // An Abort confirmed after the engine had finished found nothing left to stop: the result is
  // accepted and saved, so the stage succeeded.
  doc.m_bAbort = 0;
  if (passportWarning && !arg.passportWarning.empty()) *passportWarning = arg.passportWarning;
  doc.SetBundleModelShown(1);
  return true;
}

}  // namespace pixolt
