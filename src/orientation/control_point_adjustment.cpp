/*
 * Refines the exterior orientations of a bundled project by adjusting cameras, used control points
 * and tie points together, then checks each control point against the rays of the new cameras.
 * Poses and tie points are first carried into the control frame when a transform is given.
 * Parallel lists built along the way link the adjustment's compact camera slots and ordered points
 * back to project images and to the caller's control points. The adjustment changes cameras and
 * points in place, and those feed the returned orientations, the residuals and a text report.
 */
#include "orientation/control_point_adjustment.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

#include <vtkLinearTransform.h>
#include <vtkMatrix4x4.h>

#include "geometry/multi_image_intersection.h"
#include "geometry/ucs.h"
#include "orientation/adjustment_report.h"
#include "orientation/report_files.h"
#include "orientation/tie_points.h"
#include "platform/prompt.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"

namespace pixolt {

namespace {

// An empty result means no transform was given; the caller then leaves poses and tie points in the
// coordinates the bundle gave them.
std::optional<CUCS> FrameOf(vtkLinearTransform* transform) {
  if (!transform) return std::nullopt;
  transform->Update();
  vtkMatrix4x4* m = transform->GetMatrix();
  Eigen::Matrix4d matrix;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) matrix(r, c) = m->GetElement(r, c);
  return CUCS::FromTransform("", matrix);
}

}  // namespace

// Returns the adjustment's own result, or a negative value on failure. Every failure return comes
// before `adjusted`, the control residuals and the optional counts are written, so the caller's
// earlier values survive. Tie points are loaded into `doc` on the way.
double orientation::AdjustWithControlPoints(CGCPCollExMap& points, std::vector<COrientation>& adjusted,
                                            CPixoltDoc& doc, vtkLinearTransform* transform,
                                            int* tiePointCount, int* controlPointCount, double* meanResidual,
                                            const adjustment::Progress& progress) {
  const int n = static_cast<int>(doc.m_arrImages.size());
  if (n < 2) return -1.0;
  const std::string folder = orientation::BundleFolder(doc);
  const CCameraPassport* passport = doc.m_pIdealPassport.get();
  // Written as a negated comparison so that a NaN focal length is refused along with zero and
  // negative ones.
  if (!passport || !(passport->GetFocalPixels() > 0.0)) return -1.0;
  const std::optional<CUCS> frame = FrameOf(transform);

  // Approximate orientations: the bundle's, in the control frame.
  std::vector<COrientation> approximate(static_cast<std::size_t>(n));
  // Two-way mapping between project images and adjusted cameras, since images without an
  // orientation get no camera. With four images of which image 1 is not oriented, slotOf is {0,
  // -1, 1, 2} and imageOf is {0, 2, 3}.
  std::vector<int> slotOf(static_cast<std::size_t>(n), -1);
  std::vector<int> imageOf;
  std::vector<COrientation*> oriented;
  for (int i = 0; i < n; ++i) {
    const CPixoltImage& img = doc.m_arrImages[static_cast<std::size_t>(i)];
    if (!img.m_bOriented || !img.m_pOrientation) continue;
    approximate[static_cast<std::size_t>(i)] = *img.m_pOrientation;
    // These pointers stay valid because `approximate` got its full size up front; growing it here
    // would leave them dangling.
    oriented.push_back(&approximate[static_cast<std::size_t>(i)]);
    slotOf[static_cast<std::size_t>(i)] = static_cast<int>(imageOf.size());
    imageOf.push_back(i);
  }
  if (frame && !frame->UCSToWCS(oriented)) return -1.0;

  // Pinhole matrix in pixels with one focal length for both axes and no distortion; the
  // orientations built after the adjustment use the same distortion-free interior.
  geometry::Matrix3 K;
  K << passport->GetFocalPixels(), 0.0, passport->m_dPPX, 0.0, passport->GetFocalPixels(), passport->m_dPPY,
      0.0, 0.0, 1.0;
  std::vector<adjustment::Camera> cameras;
  cameras.reserve(imageOf.size());
  for (int i : imageOf)
    cameras.push_back({approximate[static_cast<std::size_t>(i)].GetN(),
                       approximate[static_cast<std::size_t>(i)].GetRotMat()});

  const double halfWidth = passport->m_nWidth / 2.0, halfHeight = passport->m_nHeight / 2.0;
  // Observations are image-centred with y up, while K expects pixels from the upper left corner
  // with y down. In a 640 x 480 image, (100, 50) becomes (320 + 100, 240 - 50) = (420, 190).
  auto pixelOf = [&](const CSIFTColl& obs) {
    return geometry::Point2(halfWidth + obs.x, halfHeight - obs.y);
  };
  // Gives -1 both for an index outside the project and for an image that has no orientation, so
  // one test skips either.
  auto slot = [&](int image) {
    return image >= 0 && image < n ? slotOf[static_cast<std::size_t>(image)] : -1;
  };

  // Control points, then tie points.
  std::vector<adjustment::ObjectPoint> entries;
  // `controls`, `controlReport` and the first entries grow together, so index c means the same
  // control point in all three.
  std::vector<CGCPCollEx*> controls;
  std::vector<orientation::AdjustmentReportData::ControlPoint> controlReport;
  for (auto& [id, cp] : points) {
    if (!cp.bUsed || cp.tiePoint.arrColl.size() < 2) continue;
    adjustment::ObjectPoint& e = entries.emplace_back();
    // Ground coordinates are reduced by the project origin, and the report and the later residual
    // use this reduced point too.
    e.pt = geometry::Point3(cp.ptGround - doc.m_ptOrigin);
    e.dStdDevXY = cp.dStdDevXY;
    e.dStdDevZ = cp.dStdDevZ;
    auto& report = controlReport.emplace_back();
    report.nId = cp.tiePoint.nId;
    report.ptGround = e.pt;
    for (const CSIFTColl& obs : cp.tiePoint.arrColl) {
      if (slot(obs.nImage) < 0) continue;  // an image outside the block has no pose to adjust
      e.arrObs.push_back({slot(obs.nImage), pixelOf(obs)});
      report.arrObs.push_back({obs.nImage, pixelOf(obs)});
    }
    controls.push_back(&cp);
  }
  const int C = static_cast<int>(controls.size());
  if (orientation::LoadTiePoints(doc) != 1) return -1.0;
  std::vector<int> tieImages;  // image of every tie observation taken, in entry order
  for (const CSIFTPoint& tp : doc.m_arrTiePoints) {
    adjustment::ObjectPoint& e = entries.emplace_back();
    e.pt = frame ? frame->UCSToWCS(tp.pt) : tp.pt;
    // The largest double as standard deviation leaves a tie point practically unweighted, so its
    // start position does not hold it in place.
    e.dStdDevXY = e.dStdDevZ = std::numeric_limits<double>::max();
    for (const CSIFTColl& obs : tp.arrColl) {
      if (slot(obs.nImage) < 0) continue;
      e.arrObs.push_back({slot(obs.nImage), pixelOf(obs)});
      tieImages.push_back(obs.nImage);
    }
  }
  const int T = static_cast<int>(doc.m_arrTiePoints.size());

  adjustment::Settings settings;
  // Tells the adjustment how many leading entries are control points; this relies on their being
  // added before the tie points.
  settings.nControlPoints = C;
  int iterations = 0;
  const auto start = std::chrono::steady_clock::now();
  const double result = adjustment::BundleAdjust(K, entries, cameras, settings, iterations, progress);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result < 0.0) return result;

  // Indexed by project image, not by camera slot: an image that was not adjusted keeps a default
  // orientation at its place.
  adjusted.assign(static_cast<std::size_t>(n), COrientation());
  for (std::size_t s = 0; s < cameras.size(); ++s) {
    COrientation o(1);
    o.BuildINTWithoutDistortion(*passport, 0);
    o.SetN(cameras[s].ptCentre);
    o.SetRotMat(cameras[s].matRotation);
    adjusted[static_cast<std::size_t>(imageOf[s])] = o;
  }

  // Control point check: the rays through the adjusted orientations against the ground.
  const CMultiImageIntersection intersection(adjusted);
  for (int c = 0; c < C; ++c) {
    auto& report = controlReport[static_cast<std::size_t>(c)];
    // One place per project image, matching `adjusted`; images that do not see the point stay
    // empty.
    std::vector<std::optional<geometry::Point2>> pixels(static_cast<std::size_t>(n));
    for (const auto& obs : report.arrObs) pixels[static_cast<std::size_t>(obs.nImage)] = obs.ptPixel;
    geometry::Point3 P;
    if (intersection.Intersect(pixels, P)) {
      report.ptIntersection = P;
      report.vResidual = geometry::Vector3(report.ptGround - P);
    } else {
      // NaN marks a point whose rays gave no intersection, so it cannot be mistaken for a perfect
      // residual of zero.
      const double nan = std::numeric_limits<double>::quiet_NaN();
      report.vResidual = geometry::Vector3(nan, nan, nan);
    }
    controls[static_cast<std::size_t>(c)]->vResidual = report.vResidual;
  }

  orientation::AdjustmentReportData data;
  data.strVersion = orientation::ReportVersionText(PIXOLT_VERSION);
  data.settings = settings;
  data.nIterations = iterations;
  data.dSeconds = seconds;
  data.pPassport = passport;
  data.ptOrigin = doc.m_ptOrigin;
  for (const CPixoltImage& img : doc.m_arrImages) data.arrTitles.push_back(img.GetName());
  data.arrApproximate = approximate;
  data.arrAdjusted = adjusted;
  // Runs on across all tie points without a reset, because `tieImages` is one flat list. If the
  // first point has 3 rays, the second starts at index 3. Observations must therefore keep the
  // order in which they were added.
  std::size_t ray = 0;
  for (int t = 0; t < T; ++t) {
    const adjustment::ObjectPoint& e = entries[static_cast<std::size_t>(C) + static_cast<std::size_t>(t)];
    auto& tp = data.arrTiePoints.emplace_back();
    tp.nId = doc.m_arrTiePoints[static_cast<std::size_t>(t)].nId;
    tp.pt = e.pt;
    for (const adjustment::Observation& obs : e.arrObs)
      tp.arrRays.push_back({tieImages[ray++], obs.dResX, obs.dResY, obs.dResLength});
  }
  data.arrControlPoints = std::move(controlReport);

  // Without a bundle folder the path stays empty, which leads to the same warning as a failed
  // write. Neither changes the return value, since the adjusted orientations are already complete.
  const std::string reportPath = folder.empty() ? std::string() : folder + doc.GetProjectName() + ".atout_t";
  if (reportPath.empty() ||
      !support::WriteTextFileAtomically(reportPath, orientation::ComposeAdjustmentReport(data)))
    platform::GetPrompt().Message("Unable to write output files!", platform::Icon::Warning);

  if (tiePointCount) *tiePointCount = T;
  if (controlPointCount) *controlPointCount = C;
  // The average of the x and y root mean squares, so 0.4 and 0.6 give 0.5.
  if (meanResidual) {
    const orientation::ResidualStatistics summary = orientation::SummaryResiduals(data);
    *meanResidual = (summary.dRmsX + summary.dRmsY) / 2.0;
  }
  return result;
}

}  // namespace pixolt
