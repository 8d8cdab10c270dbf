/*
 * Gives the project's images new scaled orientations and brings everything derived from them up to
 * date. ApplyToImages uses the orientations of an adjustment when there is one per image and
 * otherwise moves the bundle orientations by the similarity; ScaleModel builds a similarity from
 * two points and takes that second route too. Both routes copy the earlier m_pOrientationT values,
 * set the new ones and end in Finish, which saves the project and restores the copies if that
 * fails. Requests that must be refused are turned away before the document changes.
 */
#include "georef/apply_stage.h"

#include <cmath>
#include <memory>

#include "geometry/ucs.h"
#include "georef/point_file_import.h"
#include "georef/similarity.h"
#include "orientation/bundle_model.h"
#include "orientation/exterior_orientations.h"
#include "orientation/mean_gsd.h"
#include "orientation/report_files.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "support/profile_keys.h"
#include "view3d/scene.h"

namespace pixolt {

namespace georef {

namespace {

using Scaled = std::vector<std::unique_ptr<COrientation>>;

// One entry per image, null where there was no scaled orientation, so index i stays image i. These
// are copies, not moves: ApplySimilarity can still refuse afterwards and must leave the document
// intact.
Scaled TakeScaled(CPixoltDoc& doc) {
  Scaled previous;
  for (CPixoltImage& img : doc.m_arrImages)
    previous.push_back(img.m_pOrientationT ? std::make_unique<COrientation>(*img.m_pOrientationT) : nullptr);
  return previous;
}

void RestoreScaled(CPixoltDoc& doc, Scaled& previous) {
  // A null entry clears a scaled orientation that the failed apply had created. The entries are
  // moved out, so `previous` serves only once.
  for (std::size_t i = 0; i < doc.m_arrImages.size() && i < previous.size(); ++i)
    doc.m_arrImages[i].m_pOrientationT = std::move(previous[i]);
}

// The bundle cloud and the cameras drawn anew in the frame of the scaled orientations, and the
// view framed on them: the old view looks at where the block was before it moved and scaled.
void RedrawScene(CPixoltDoc& doc) {
  // A bundle model that was not loaded is not loaded now; the cameras are redrawn either way.
  if (doc.m_bBundleModelLoaded) {
    doc.UnloadModel(doc.GetProjectFilePath("", "vtp"), false);
    orientation::LoadBundleModel(doc);
  }
  doc.LoadCameraPositions(doc.m_nCameraRepresentation);
  doc.GetScene().SetStandardView(view3d::StandardView::Top);
  // The glyphs are sized for the new view, then drawn at that size.
  doc.UpdateGlyphScale();
  doc.GetScene().Render();
}

// Everything that follows new scaled orientations; the project file last, and on its failure
// the earlier orientations (and their files) come back.
ApplyStatus Finish(CPixoltDoc& doc, Scaled& previous, const std::string& reportCopyFrom) {
  orientation::WriteExteriorOrientations(doc);
  RedrawScene(doc);
  orientation::ComputeMeanGSD(doc);
  if (!doc.DoFileSave()) {
    // Must come first: the three calls below work from the orientations in the document.
    RestoreScaled(doc, previous);
    orientation::WriteExteriorOrientations(doc);
    orientation::ComputeMeanGSD(doc);
    RedrawScene(doc);
    return ApplyStatus::SaveFailed;
  }
  std::string report;
  // Runs only after the save, so a failed save keeps the earlier report. An empty path or an
  // unreadable report skips the copy without undoing the apply.
  if (!reportCopyFrom.empty() && ReadWholeFile(reportCopyFrom, report)) {
    std::string copy = reportCopyFrom;
    copy.pop_back();  // "atout_t" -> "atout"
    copy.pop_back();
    support::WriteTextFileAtomically(copy, report);
  }
  support::WriteUserProfileString(support::keys::kBundleChanged.section, support::keys::kBundleChanged.key,
                                  "1");
  return ApplyStatus::Applied;
}

}  // namespace

// An empty text means success. The switch has no default, which lets compilers warn when a new
// status lacks its message.
std::string ApplyStatusMessage(ApplyStatus status) {
  switch (status) {
    case ApplyStatus::Applied:
      return "";
    case ApplyStatus::NotEvaluated:
      return "Evaluate transformation before!";
    case ApplyStatus::Diverged:
      return "The adjustment with control points did not converge: its result cannot be applied.";
    case ApplyStatus::Failed:
      return "The transformation cannot be applied to the orientations.";
    case ApplyStatus::SaveFailed:
      return "The project could not be saved; its orientations were not changed.";
  }
  return "";
}

ApplyStatus ApplyToImages(CCollimation& c) {
  if (!c.m_transform) return ApplyStatus::NotEvaluated;
  if (c.m_bDiverged) return ApplyStatus::Diverged;
  CPixoltDoc& doc = c.GetDoc();
  // The adjusted orientations are matched to images by index, so they are usable only when the
  // counts agree.
  if (c.m_arrAdjustedOrientations.size() != doc.m_arrImages.size())
    return ApplySimilarity(doc, *c.m_transform);
  Scaled previous = TakeScaled(doc);
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    CPixoltImage& img = doc.m_arrImages[i];
    // Skipped images keep the scaled orientation they had, if any.
    if (!img.m_bOriented || !img.m_pOrientation) continue;
    img.m_pOrientationT = std::make_unique<COrientation>(c.m_arrAdjustedOrientations[i]);
  }
  const std::string folder = orientation::BundleFolder(doc);
  return Finish(doc, previous, folder.empty() ? "" : folder + doc.GetProjectName() + ".atout_t");
}

ApplyStatus ApplySimilarity(CPixoltDoc& doc, const Eigen::Matrix4d& similarity, bool fromScaled) {
  const CUCS frame = CUCS::FromTransform("", similarity);
  std::vector<COrientation*> moved;
  Scaled previous = TakeScaled(doc);
  // The move is done on copies. `moved` points at the heap objects owned here, so a refusal below
  // leaves the document unchanged.
  std::vector<std::unique_ptr<COrientation>> fresh(doc.m_arrImages.size());
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i) {
    CPixoltImage& img = doc.m_arrImages[i];
    // Without `fromScaled` the start is the bundle orientation, so applying a scale of 2 twice
    // still gives 2; with it the result is 4. An image with no scaled orientation yet starts from
    // the bundle one in both cases.
    const COrientation* from =
        fromScaled && img.m_pOrientationT ? img.m_pOrientationT.get() : img.m_pOrientation.get();
    if (!img.m_bOriented || !from) continue;
    fresh[i] = std::make_unique<COrientation>(*from);
    moved.push_back(fresh[i].get());
  }
  // Frames without an inverse and mirroring ones end here.
  if (!frame.IsValid() || !frame.UCSToWCS(moved)) return ApplyStatus::Failed;
  for (std::size_t i = 0; i < doc.m_arrImages.size(); ++i)
    if (fresh[i]) doc.m_arrImages[i].m_pOrientationT = std::move(fresh[i]);
  return Finish(doc, previous, "");
}

std::string ScaleModelOptions::Check() const {
  if (!p0.allFinite() || !p1.allFinite()) return "The points must be numbers";
  // Written as a negated comparison so that NaN is refused too, which `<= 0.0` would let through.
  if (!((p1 - p0).norm() > 0.0)) return "The two points must differ";
  if (!(dDistance > 0.0) || !std::isfinite(dDistance)) return "Invalid reference distance!";
  return "";
}

ApplyStatus ScaleModel(CPixoltDoc& doc, const ScaleModelOptions& options) {
  if (!options.Check().empty()) return ApplyStatus::Failed;
  // Check() has ruled out equal points, so there is a direction to normalise.
  const geometry::Vector3 u((options.p1 - options.p0).normalized());
  // p0 maps to itself and p1 to the wanted distance in the same direction. With p0 = (1, 0, 0), p1
  // = (3, 0, 0) and distance 5 the target is (6, 0, 0), a scale of 2.5.
  const auto similarity = FitSimilarity({options.p0, options.p1},
                                        {options.p0, geometry::Point3(options.p0 + options.dDistance * u)});
  if (!similarity) return ApplyStatus::Failed;
  // Starts from the bundle orientations, matching the frame of the two points; scaling again
  // replaces the earlier scale instead of multiplying it.
  return ApplySimilarity(doc, *similarity);
}

}  // namespace georef

}  // namespace pixolt
