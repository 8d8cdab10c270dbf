/*
 * ScaleByPole scales and levels a project from the known height of the cameras above one ground
 * point. A plane is fitted to the camera centres, the distance from the ground point to it is the
 * height in model units, and PoleSimilarity turns the ratio to the real height into a transform
 * that ApplySimilarity puts on the project. PoleScaleOptions::Check must pass first; it uses the
 * same plane fit, so the estimate it judges is the one that is scaled from.
 */
#include "georef/pole_scale.h"

#include <cmath>

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include "geometry/vtp_io.h"
#include "georef/apply_stage.h"
#include "project/pixolt_doc.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace georef {

std::vector<geometry::Point3> CurrentCameraCentres(const CPixoltDoc& doc) {
  std::vector<geometry::Point3> centres;
  for (const CPixoltImage& img : doc.m_arrImages) {
    if (!img.m_bOriented) continue;
    // m_pOrientationT takes precedence where it exists; an image marked as oriented but holding
    // neither pointer is passed over.
    const COrientation* o = img.m_pOrientationT ? img.m_pOrientationT.get() : img.m_pOrientation.get();
    if (o) centres.push_back(o->GetN());
  }
  return centres;
}

std::optional<CUCS> FitCameraPlane(const std::vector<geometry::Point3>& points) {
  if (points.size() < 3) return std::nullopt;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const auto& p : points) mean += p;
  mean /= static_cast<double>(points.size());
  Eigen::Matrix3Xd centred(3, static_cast<Eigen::Index>(points.size()));
  for (std::size_t k = 0; k < points.size(); ++k)
    centred.col(static_cast<Eigen::Index>(k)) = points[k] - mean;
  // The singular values come in descending order, so the first columns of U span the plane and the
  // third, the direction of least spread, is its normal. The sign of that normal is arbitrary.
  const Eigen::JacobiSVD<Eigen::Matrix3Xd> svd(centred, Eigen::ComputeFullU);
  const Eigen::Vector3d spread = svd.singularValues();
  // On one line (or one point) the plane turns freely about it.
  if (!mean.allFinite() || !(spread(0) > 0.0) || !(spread(1) > 1e-6 * spread(0))) return std::nullopt;
  const Eigen::Vector3d x = svd.matrixU().col(0).normalized();
  const Eigen::Vector3d normal = svd.matrixU().col(2).normalized();
  // Normal cross x, in this order, makes x, y and normal a right-handed frame.
  const Eigen::Vector3d y = normal.cross(x).normalized();
  return CUCS("", geometry::Point3(mean), geometry::Vector3(x), geometry::Vector3(y),
              geometry::Vector3(normal));
}

std::optional<double> EstimatePoleHeight(const CPixoltDoc& doc, const geometry::Point3& ground) {
  const std::optional<CUCS> plane = FitCameraPlane(CurrentCameraCentres(doc));
  if (!plane || !ground.allFinite()) return std::nullopt;
  // The ground point may lie on either side of the plane, as the normal's sign is arbitrary, so
  // only the size of z is the height.
  return std::fabs(plane->WCSToUCS(ground).z());
}

std::optional<Eigen::Matrix4d> PoleSimilarity(const CUCS& plane, const geometry::Point3& ground,
                                              double pole) {
  geometry::Point3 g = plane.WCSToUCS(ground);
  // Zeroing z gives the foot of the perpendicular on the plane. Going from the ground point to
  // that foot finds "up" without relying on the normal's sign.
  g.z() = 0.0;
  const Eigen::Vector3d foot = plane.UCSToWCS(g);
  const Eigen::Vector3d up = foot - Eigen::Vector3d(ground);
  const Eigen::Vector3d target(0.0, 0.0, pole);
  if (!(up.norm() > 0.0) || !(std::fabs(pole) > 0.0) || !std::isfinite(pole)) return std::nullopt;
  // A height of 2 in the model and a pole of 3 give a scale of 1.5. A negative pole keeps the
  // scale positive and only points the target down.
  const double scale = std::fabs(pole) / up.norm();
  const Eigen::Matrix3d rotation = Eigen::Quaterniond::FromTwoVectors(up, target).toRotationMatrix();
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  m.topLeftCorner<3, 3>() = scale * rotation;
  // Sends the ground point to the origin, since scale * rotation * ground cancels out; the foot
  // then lands on (0, 0, pole).
  m.topRightCorner<3, 1>() = -scale * rotation * Eigen::Vector3d(ground);
  if (!m.allFinite()) return std::nullopt;
  return m;
}

std::string PoleScaleStatusMessage(PoleScaleStatus status) {
  switch (status) {
    case PoleScaleStatus::Scaled:
      return "";
    case PoleScaleStatus::InvalidEstimate:
      return "Extimated height on model is invalid";
    case PoleScaleStatus::NoPoleHeight:
      return "Please insert the pole height";
    case PoleScaleStatus::Failed:
      return ApplyStatusMessage(ApplyStatus::Failed);
    case PoleScaleStatus::SaveFailed:
      return ApplyStatusMessage(ApplyStatus::SaveFailed);
  }
  return "";
}

PoleScaleStatus PoleScaleOptions::Check(const CPixoltDoc& doc) const {
  // The estimate is judged before the pole height. An estimate of 0.004 rounds to 0 hundredths and
  // is refused, while 0.006 rounds to 1 and passes.
  const std::optional<double> estimate = EstimatePoleHeight(doc, ptGround);
  // The dialog shows the estimate with two decimals: what shows as 0.00 cannot be scaled from.
  if (!estimate || !(std::round(*estimate * 100.0) > 0.0)) return PoleScaleStatus::InvalidEstimate;
  // Zero, NaN and infinity are refused, but a negative height passes and PoleSimilarity handles
  // it.
  if (!(dPoleHeight != 0.0) || !std::isfinite(dPoleHeight)) return PoleScaleStatus::NoPoleHeight;
  return PoleScaleStatus::Scaled;
}

PoleScaleStatus ScaleByPole(CPixoltDoc& doc, const PoleScaleOptions& options) {
  const PoleScaleStatus checked = options.Check(doc);
  if (checked != PoleScaleStatus::Scaled) return checked;
  const std::optional<CUCS> plane = FitCameraPlane(CurrentCameraCentres(doc));
  const std::optional<Eigen::Matrix4d> similarity =
      plane ? PoleSimilarity(*plane, options.ptGround, options.dPoleHeight) : std::nullopt;
  if (!similarity) return PoleScaleStatus::InvalidEstimate;
  // Only Applied goes on to the export below.
  switch (ApplySimilarity(doc, *similarity, true)) {
    case ApplyStatus::Applied:
      break;
    case ApplyStatus::SaveFailed:
      return PoleScaleStatus::SaveFailed;
    default:
      return PoleScaleStatus::Failed;
  }
  // The bundle model in project coordinates, for programs that know nothing of the origin.
  if (const CVTKModel* bundle = doc.FindModel(doc.GetProjectFilePath("", "vtp")))
    if (vtkPolyData* data = bundle->GetPolyData())
      geometry::WriteVtpPolyData(data, doc.GetProjectFilePath("_wcs", "vtp"), doc.m_ptOrigin);
  // The export does not affect the status: a project without a bundle model or without its data is
  // still Scaled.
  return PoleScaleStatus::Scaled;
}

}  // namespace georef

}  // namespace pixolt
