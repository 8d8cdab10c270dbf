/*
 * Evaluate turns picked points into a similarity from model to ground coordinates and stores it in
 * the given CCollimation, with residuals and, outside scale mode, the adjusted orientations. In
 * scale mode EvaluateScale works from points 0 and 1 alone; otherwise the usable points are
 * intersected, FitSimilarity gives a transform, and AdjustWithControlPoints starts with it. Once
 * the options pass, the stored transform, orientations and m_bDiverged are cleared, so a later
 * early return leaves no old result behind. A diverged adjustment keeps its result but sets
 * m_bDiverged and marks the report.
 */
#include "georef/evaluate_stage.h"

#include <cmath>

#include <vtkMatrix4x4.h>
#include <vtkNew.h>
#include <vtkTransform.h>

#include "georef/point_file_import.h"
#include "georef/similarity.h"
#include "orientation/control_point_adjustment.h"
#include "orientation/report_files.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace georef {

namespace {

geometry::Point3 Apply(const Eigen::Matrix4d& m, const geometry::Point3& p) {
  // homogeneous() appends a 1 so that the translation column takes part. Dropping the fourth
  // component without a division holds as long as the last row of m is 0 0 0 1, as in a
  // similarity.
  return geometry::Point3((m * p.homogeneous()).head<3>());
}

// The report of an adjustment that failed, in place of the one of an earlier evaluation, so
// that nobody reads an old report as this one.
void WriteFailureReport(CPixoltDoc& doc, const std::string& why) {
  const std::string folder = orientation::BundleFolder(doc);
  if (folder.empty()) return;
  support::WriteTextFileAtomically(
      folder + doc.GetProjectName() + ".atout_t",
      "Adjustment with control points\n\n" + why + "\nThe orientations of the project were not changed.\n");
}

bool FiniteOrientations(const std::vector<COrientation>& orientations) {
  for (const COrientation& o : orientations)
    if (!o.GetN().allFinite() || !o.GetRotMat().allFinite()) return false;
  return true;
}

EvaluateStatus EvaluateScale(CCollimation& c, const EvaluateOptions& options, EvaluateResult* result) {
  // count() comes first because operator[] would insert an empty point 0 into the map. Fewer than
  // two collimations count as not picked.
  const auto p0 =
      c.m_mapPoints.count(0) && c.m_mapPoints[0].tiePoint.arrColl.size() > 1 ? c.Intersect(0) : std::nullopt;
  const auto p1 =
      c.m_mapPoints.count(1) && c.m_mapPoints[1].tiePoint.arrColl.size() > 1 ? c.Intersect(1) : std::nullopt;
  // Written as a negated "greater than" so that a NaN distance is refused along with coinciding
  // points, which would give no direction for u.
  if (!p0 || !p1 || !((*p1 - *p0).norm() > 0.0)) return EvaluateStatus::ScalePointsIncomplete;
  const geometry::Vector3 u((*p1 - *p0).normalized());
  // Point 0 stays fixed and point 1 moves along the line between them. With p0 = (1,0,0), p1 =
  // (3,0,0) and a distance of 5, g1 is (6,0,0) and the scale is 5 / 2 = 2.5.
  const geometry::Point3 g1(*p0 + options.dReferenceDistance * u);
  for (const auto& [id, ground] : {std::pair{0, *p0}, std::pair{1, g1}}) {
    c.m_mapCollimations[id].ptGround = ground;
    c.m_mapPoints[id].ptGround = ground;
    c.m_mapCollimations[id].ptModel = id == 0 ? *p0 : *p1;
    c.m_mapPoints[id].tiePoint.pt = id == 0 ? *p0 : *p1;
  }
  if (!c.WritePointFiles()) return EvaluateStatus::WriteFailed;
  const auto similarity = FitSimilarity({*p0, *p1}, {*p0, g1});
  if (!similarity) return EvaluateStatus::ScalePointsIncomplete;
  c.m_transform = similarity;
  c.m_arrAdjustedOrientations.clear();
  c.m_bDiverged = false;
  // Two points fitted by their own distance leave nothing over, so residuals of an earlier
  // evaluation are wiped.
  for (auto& [id, coll] : c.m_mapCollimations) coll.vResidual = geometry::Vector3(0, 0, 0);
  if (result) {
    result->nFitted = 2;
    result->dScale = options.dReferenceDistance / (*p1 - *p0).norm();
  }
  return EvaluateStatus::Done;
}

}  // namespace

EvaluateOptions::Problem EvaluateOptions::Check(CollimationMode mode) const {
  if (mode != CollimationMode::ScaleModel) return Problem::None;
  // The negated comparison also catches NaN; infinity needs the second test.
  if (!(dReferenceDistance > 0.0) || !std::isfinite(dReferenceDistance))
    return Problem::InvalidReferenceDistance;
  // A distance of 0.05 ends here, but Evaluate stops only for InvalidReferenceDistance, so asking
  // the user is up to the caller.
  if (dReferenceDistance < 0.1) return Problem::SmallReferenceDistance;
  return Problem::None;
}

std::string EvaluateStatusMessage(EvaluateStatus status) {
  switch (status) {
    case EvaluateStatus::Done:
      return "";
    case EvaluateStatus::InvalidReferenceDistance:
      return "Invalid reference distance!";
    case EvaluateStatus::ScalePointsIncomplete:
      return "Both points must be picked";
    case EvaluateStatus::TooFewPoints:
      return "need at least 2 valid points";
    case EvaluateStatus::WriteFailed:
      return "Unable to write the control point files!";
    case EvaluateStatus::AdjustmentFailed:
      return "Process error";
    case EvaluateStatus::Diverged:
      return "The adjustment with control points did not converge: check the collimations.";
  }
  return "";
}

EvaluateStatus Evaluate(CCollimation& c, const EvaluateOptions& options, EvaluateResult* result,
                        const adjustment::Progress& progress) {
  // Checked before anything is cleared: a refused distance leaves the last evaluation as it was.
  if (options.Check(c.GetMode()) == EvaluateOptions::Problem::InvalidReferenceDistance)
    return EvaluateStatus::InvalidReferenceDistance;
  // A new evaluation replaces the last one, whatever its outcome.
  c.m_transform.reset();
  c.m_arrAdjustedOrientations.clear();
  c.m_bDiverged = false;
  if (c.GetMode() == CollimationMode::ScaleModel) return EvaluateScale(c, options, result);

  CPixoltDoc& doc = c.GetDoc();
  if (!c.WritePointFiles()) return EvaluateStatus::WriteFailed;
  std::vector<geometry::Point3> model, control;
  for (auto& [id, ex] : c.m_mapPoints) {
    // Unused points and points seen in fewer than two images stay out of the fit, as do those
    // whose intersection fails below. The loop after the adjustment repeats this test.
    if (!ex.bUsed || ex.tiePoint.arrColl.size() < 2) continue;
    const auto point = c.Intersect(id);
    if (!point) continue;
    ex.tiePoint.pt = *point;
    c.m_mapCollimations[id].ptModel = *point;
    model.push_back(*point);
    // The fit works relative to the project origin: a ground X of 500100 with an origin X of
    // 500000 enters as 100. The residuals below must subtract the same origin.
    control.push_back(geometry::Point3(ex.ptGround - doc.m_ptOrigin));
  }
  if (model.size() < 2) return EvaluateStatus::TooFewPoints;
  const auto similarity = FitSimilarity(model, control);
  if (!similarity) return EvaluateStatus::TooFewPoints;
  for (auto& [id, coll] : c.m_mapCollimations) {
    // An all-zero ptModel is taken to mean that no model point was computed. The residual is
    // ground minus mapped model, so 10.0 against 9.5 gives 0.5.
    if (!coll.bUsed || coll.ptModel.squaredNorm() == 0.0) continue;
    coll.vResidual = geometry::Vector3(coll.ptGround - doc.m_ptOrigin - Apply(*similarity, coll.ptModel));
  }

  vtkNew<vtkMatrix4x4> matrix;
  // Copied element by element because Eigen stores columns first by default and vtkMatrix4x4 rows
  // first; a raw memory copy would transpose the matrix.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) matrix->SetElement(r, k, (*similarity)(r, k));
  vtkNew<vtkTransform> transform;
  transform->SetMatrix(matrix);
  std::vector<COrientation> adjusted;
  EvaluateResult out;
  out.nFitted = static_cast<int>(model.size());
  // The upper left block is scale times rotation, and a rotation's columns have length 1, so the
  // length of any column is the scale.
  out.dScale = similarity->topLeftCorner<3, 3>().col(0).norm();
  const double outcome =
      orientation::AdjustWithControlPoints(c.m_mapPoints, adjusted, doc, transform, &out.nTiePoints,
                                           &out.nControlPoints, &out.dMeanResidual, progress);
  // Handed over before the outcome is judged, so the caller gets the figures of a failed or
  // diverged adjustment too. Earlier error returns leave *result untouched.
  if (result) *result = out;
  if (outcome < 0.0) {
    WriteFailureReport(doc, "The adjustment failed.");
    return EvaluateStatus::AdjustmentFailed;
  }
  c.m_transform = similarity;
  c.m_arrAdjustedOrientations = adjusted;
  // Puts the pixel size in micrometres, the unit of dMeanResidual: 0.005 becomes 5, and the
  // default limit of 10 pixels is then 50. Without a passport the value is 0, which switches the
  // limit off and leaves only the finiteness tests.
  const double pixelMicrons = doc.m_pIdealPassport ? doc.m_pIdealPassport->m_dPixelSize * 1000.0 : 0.0;
  bool finite = FiniteOrientations(adjusted);
  for (auto& [id, ex] : c.m_mapPoints) {
    if (!ex.bUsed || ex.tiePoint.arrColl.size() < 2) continue;
    if (!ex.vResidual.allFinite()) finite = false;
    // The adjustment's residuals replace those of the similarity for the points that took part.
    c.m_mapCollimations[id].vResidual = ex.vResidual;
  }
  if (!finite || !std::isfinite(out.dMeanResidual) ||
      (pixelMicrons > 0.0 && out.dMeanResidual > options.dDivergedResidualPixels * pixelMicrons)) {
    c.m_bDiverged = true;
    // The adjustment's own report stays, with a first line that says it must not be applied.
    const std::string folder = orientation::BundleFolder(doc);
    const std::string path = folder + doc.GetProjectName() + ".atout_t";
    std::string text;
    if (!folder.empty() && ReadWholeFile(path, text)) {
      support::WriteTextFileAtomically(
          path, "THE ADJUSTMENT DID NOT CONVERGE (mean image residual " +
                    orientation::CFormat("%.2f", out.dMeanResidual) +
                    " um): the collimations need checking; the result was not applied.\n\n" + text);
    } else {
      WriteFailureReport(doc, "The adjustment did not converge.");
    }
    c.WritePointFiles();
    return EvaluateStatus::Diverged;
  }
  if (!c.WritePointFiles()) return EvaluateStatus::WriteFailed;
  return EvaluateStatus::Done;
}

}  // namespace georef

}  // namespace pixolt
