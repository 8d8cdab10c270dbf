#include "georef/collimation.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkDelaunay2D.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <Eigen/Eigenvalues>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry/control_point_files.h"
#include "geometry/gdal_roi.h"
#include "project/pixolt_doc.h"
#include "support/path_utils.h"
#include "support/text_case.h"

namespace pixolt {

namespace georef {

namespace {

// Pixel positions have the centre of the top-left pixel at (0, 0), as OpenCV indexes them.
cv::Point2d ToIndex(const geometry::Point2& p) {
  return {p.x(), p.y()};
}
geometry::Point2 FromIndex(const cv::Point2d& p) {
  return {p.x, p.y};
}

// A grey window of the raster; the part outside the raster stays black.
cv::Mat ReadGrayWindow(GDALDataset* dataset, const cv::Rect& window) {
  cv::Mat out(window.size(), CV_8UC1, cv::Scalar(0));
  if (!dataset) return {};
  const cv::Rect raster(0, 0, dataset->GetRasterXSize(), dataset->GetRasterYSize());
  const cv::Rect inside = window & raster;
  if (inside.empty()) return out;
  cv::Mat part(inside.size(), CV_8UC1);
  if (!geometry::GDALExtractROI(dataset, part, inside)) return {};
  part.copyTo(out(cv::Rect(inside.tl() - window.tl(), inside.size())));
  return out;
}

// The correlation peak to a fraction of a pixel (a parabola through the peak and its two
// neighbours in each direction).
cv::Point2d SubPixelPeak(const cv::Mat& score, const cv::Point& peak) {
  cv::Point2d p(peak.x, peak.y);
  auto offset = [](float a, float b, float c) {
    const double d = static_cast<double>(a) - 2.0 * b + c;
    return d < 0.0 ? 0.5 * (a - c) / d : 0.0;
  };
  if (peak.x > 0 && peak.x + 1 < score.cols)
    p.x += offset(score.at<float>(peak.y, peak.x - 1), score.at<float>(peak.y, peak.x),
                  score.at<float>(peak.y, peak.x + 1));
  if (peak.y > 0 && peak.y + 1 < score.rows)
    p.y += offset(score.at<float>(peak.y - 1, peak.x), score.at<float>(peak.y, peak.x),
                  score.at<float>(peak.y + 1, peak.x));
  return p;
}

void SaveMarkedPatch(const cv::Mat& patch, const cv::Point2d& centre, const std::string& path) {
  if (path.empty()) return;
  cv::Mat marked = patch.clone();
  cv::circle(marked, cv::Point(cvRound(centre.x), cvRound(centre.y)), 2, cv::Scalar(0), 1);
  // The patches only show the user what was matched; a patch that cannot be written costs
  // nothing else.
  (void)cv::imwrite(path, marked);
}

}  // namespace

std::string OpenStatusMessage(OpenStatus status) {
  switch (status) {
    case OpenStatus::Opened:
      return "";
    case OpenStatus::NoDocument:
      return "No project";
    case OpenStatus::BundleFilesUnreadable:
      return "Error(s) occurred during BRO / IML data reading!";
    case OpenStatus::ImageCountDiffers:
      return "BRO / IML files don't match images loaded inside project!\nRepeat the Bundle process to "
             "syncronize "
             "files";
    case OpenStatus::ImageNamesDiffer:
      return "BRO / IML files don't match images loaded inside project!";
  }
  return "";
}

std::string MeasureStatusMessage(MeasureStatus status) {
  switch (status) {
    case MeasureStatus::Measured:
      return "";
    case MeasureStatus::OutOfModel:
      return "point out of model";
    case MeasureStatus::NoMatch:
      return "Unable to match GCP automatically on other images!";
    case MeasureStatus::InvalidInput:
      return "The point or the image is not valid";
  }
  return "";
}

CCollimation::CCollimation() = default;
CCollimation::~CCollimation() = default;

OpenStatus CCollimation::Open(CPixoltDoc& doc, CollimationMode mode) {
  m_pDoc = &doc;
  m_nMode = mode;
  if (!doc.m_pIdealPassport) return OpenStatus::BundleFilesUnreadable;
  orientation::BundleFiles files;
  if (!orientation::Open_BRO_IML(doc.GetProjectFilePath("", "bro"), doc.GetProjectFilePath("", "iml"),
                                 *doc.m_pIdealPassport, files))
    return OpenStatus::BundleFilesUnreadable;
  if (files.arrImageNames.size() != doc.m_arrImages.size()) return OpenStatus::ImageCountDiffers;
  // By file title: a project folder that was moved or renamed keeps its bundle.
  for (std::size_t i = 0; i < files.arrImageNames.size(); ++i) {
    const std::string project = support::ToLower(support::FileTitle(doc.m_arrImages[i].GetPath()));
    const std::string bundle = support::ToLower(support::FileTitle(files.arrImageNames[i]));
    if (project.find(bundle) == std::string::npos && bundle.find(project) == std::string::npos)
      return OpenStatus::ImageNamesDiffer;
  }
  m_files = std::move(files);

  m_arrOrientations.clear();
  m_arrOriented.clear();
  for (const auto& o : m_files.arrOrientations) {
    COrientation orientation;
    if (o) {
      orientation = *o;
    } else {
      orientation.BuildINTWithoutDistortion(*doc.m_pIdealPassport, 0);
    }
    // The bundle's first camera often sits exactly at the origin: orientedness comes from the
    // result file, never from the centre.
    m_arrOriented.push_back(o.has_value());
    m_arrOrientations.push_back(orientation);
  }
  m_pIntersection = std::make_unique<CMultiImageIntersection>(m_arrOrientations);

  // The tie-point surface: a 2.5D triangulation over the plane that fits the points best, so
  // that a block in any frame (or a facade) gets its surface.
  vtkNew<vtkPoints> points;
  for (const CSIFTPoint& tp : m_files.arrTiePoints) points->InsertNextPoint(tp.pt.x(), tp.pt.y(), tp.pt.z());
  vtkNew<vtkPolyData> cloud;
  cloud->SetPoints(points);
  vtkNew<vtkDelaunay2D> delaunay;
  delaunay->SetInputData(cloud);
  delaunay->SetProjectionPlaneMode(VTK_BEST_FITTING_PLANE);
  m_pSurface = vtkSmartPointer<vtkPolyData>::New();
  if (points->GetNumberOfPoints() >= 3) {
    delaunay->Update();
    m_pSurface->DeepCopy(delaunay->GetOutput());
  }
  m_pGroundLocator = vtkSmartPointer<vtkCellLocator>::New();
  m_pGroundLocator->SetDataSet(m_pSurface);
  if (m_pSurface->GetNumberOfCells() > 0) m_pGroundLocator->BuildLocator();

  m_mapCollimations.clear();
  m_mapPoints.clear();
  const std::string folder = doc.GetProjectFolder();
  const bool read = mode == CollimationMode::Gcp
                        ? geometry::ReadGcpFiles(folder, m_mapCollimations, m_mapPoints)
                        : geometry::ReadDcpFiles(folder, m_mapCollimations, m_mapPoints);
  // A damaged point file is not read; the points start anew and the file is replaced only when
  // the user writes them.
  if (!read) {
    m_mapCollimations.clear();
    m_mapPoints.clear();
  }
  // Each point has both records.
  for (const auto& [id, coll] : m_mapCollimations) {
    if (!m_mapPoints.count(id)) {
      CGCPCollEx& ex = m_mapPoints[id];
      ex.ptGround = coll.ptGround;
      ex.tiePoint.nId = id;
    }
  }
  for (const auto& [id, ex] : m_mapPoints) {
    if (!m_mapCollimations.count(id)) {
      CGCPColl& coll = m_mapCollimations[id];
      coll.nId = id;
      coll.ptGround = ex.ptGround;
    }
  }
  if (mode == CollimationMode::ScaleModel && (!m_mapPoints.count(0) || !m_mapPoints.count(1))) {
    m_mapCollimations.clear();
    m_mapPoints.clear();
    AddPoint(0, geometry::Point3(0, 0, 0));
    AddPoint(1, geometry::Point3(5, 0, 0));
  }
  std::error_code ec;
  std::filesystem::create_directories(GetPatchFolder(), ec);
  m_transform.reset();
  m_arrAdjustedOrientations.clear();
  m_bDiverged = false;
  m_bModified = false;
  return OpenStatus::Opened;
}

bool CCollimation::IsOriented(int i) const {
  return i >= 0 && static_cast<std::size_t>(i) < m_arrOriented.size() &&
         m_arrOriented[static_cast<std::size_t>(i)];
}

std::string CCollimation::GetPatchFolder() const {
  return m_pDoc ? m_pDoc->GetProjectFolder() + "GCP_Coll" : "";
}

bool CCollimation::AddPoint(int id, const geometry::Point3& ground) {
  if (m_mapCollimations.count(id) || m_mapPoints.count(id)) return false;
  CGCPColl& coll = m_mapCollimations[id];
  coll.nId = id;
  coll.ptGround = ground;
  CGCPCollEx& ex = m_mapPoints[id];
  ex.ptGround = ground;
  ex.tiePoint.nId = id;
  m_bModified = true;
  return true;
}

void CCollimation::RemoveCollimation(int id) {
  const auto coll = m_mapCollimations.find(id);
  if (coll == m_mapCollimations.end()) return;
  CGCPColl& c = coll->second;
  c.bUsed = 0;
  c.nImage = -1;
  c.ptPixel = geometry::Point2(0, 0);
  c.ptModel = geometry::Point3(0, 0, 0);
  c.vResidual = geometry::Vector3(0, 0, 0);
  c.strLabel = "-";
  CGCPCollEx& ex = m_mapPoints[id];
  ex.bUsed = 0;
  ex.tiePoint.arrColl.clear();
  ex.tiePoint.pt = geometry::Point3(0, 0, 0);
  m_bModified = true;
}

void CCollimation::SetUsed(int id, bool used) {
  const auto coll = m_mapCollimations.find(id);
  if (coll == m_mapCollimations.end()) return;
  if ((coll->second.bUsed != 0) != used) m_bModified = true;
  coll->second.bUsed = used ? 1 : 0;
  m_mapPoints[id].bUsed = used ? 1 : 0;
}

geometry::Point2 CCollimation::CentredOf(const geometry::Point2& pixel) const {
  const CCameraPassport& p = *m_pDoc->m_pIdealPassport;
  return {pixel.x() - p.m_nWidth / 2.0, p.m_nHeight / 2.0 - pixel.y()};
}

geometry::Point2 CCollimation::PixelOf(const CSIFTColl& obs) const {
  const CCameraPassport& p = *m_pDoc->m_pIdealPassport;
  return {p.m_nWidth / 2.0 + obs.x, p.m_nHeight / 2.0 - obs.y};
}

std::optional<geometry::Point3> CCollimation::GroundGuess(int image, const geometry::Point2& pixel) const {
  if (!IsOriented(image) || !m_pGroundLocator || m_pSurface->GetNumberOfCells() == 0) return std::nullopt;
  const COrientation& o = GetOrientation(image);
  const geometry::Point3 c = o.GetN();
  const geometry::Vector3 ray = o.PixToVec3d(pixel).normalized();
  const geometry::Point3 far(c + 1000000.0 * ray);
  double p0[3] = {c.x(), c.y(), c.z()}, p1[3] = {far.x(), far.y(), far.z()};
  double t = 0.0, x[3], pcoords[3];
  int subId = 0;
  if (m_pGroundLocator->IntersectWithLine(p0, p1, 0.00001, t, x, pcoords, subId))
    return geometry::Point3(x[0], x[1], x[2]);
  return GroundBeyondSurface(c, ray);
}

std::optional<geometry::Point3> CCollimation::GroundBeyondSurface(const geometry::Point3& centre,
                                                                  const geometry::Vector3& ray) const {
  // The triangulation ends at the outermost tie points, but a control point is often put at the
  // edge of the block, where only two or three photographs overlap. There the ray meets the
  // plane of the tie points nearest to it; the matching searches around that guess and the
  // second round predicts from the matched rays.
  constexpr std::size_t kNeighbours = 30;
  const auto& tiePoints = m_files.arrTiePoints;
  std::vector<std::pair<double, std::size_t>> distance;
  distance.reserve(tiePoints.size());
  for (std::size_t i = 0; i < tiePoints.size(); ++i) {
    const Eigen::Vector3d d = tiePoints[i].pt - centre;
    if (d.dot(ray) <= 0.0) continue;  // behind the camera
    distance.emplace_back(d.cross(ray).squaredNorm(), i);
  }
  if (distance.size() < 3) return std::nullopt;
  const std::size_t k = std::min(kNeighbours, distance.size());
  std::nth_element(distance.begin(), distance.begin() + static_cast<std::ptrdiff_t>(k - 1), distance.end());
  std::vector<geometry::Point3> nearest;
  for (std::size_t n = 0; n < k; ++n) nearest.push_back(tiePoints[distance[n].second].pt);
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const geometry::Point3& p : nearest) mean += p;
  mean /= static_cast<double>(k);
  double along = (mean - centre).dot(ray);  // at their depth when they give no plane
  if (const std::optional<geometry::Vector3> normal = PlaneNormal(nearest)) {
    const double cosine = normal->dot(ray);
    if (std::abs(cosine) > 0.2) along = normal->dot(mean - centre) / cosine;
  }
  if (!(along > 0.0) || !std::isfinite(along)) return std::nullopt;
  return geometry::Point3(centre + along * ray);
}

std::optional<geometry::Vector3> CCollimation::PlaneNormal(const std::vector<geometry::Point3>& points) {
  if (points.size() < 3) return std::nullopt;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const geometry::Point3& p : points) mean += p;
  mean /= static_cast<double>(points.size());
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (const geometry::Point3& p : points) {
    const Eigen::Vector3d d = p - mean;
    scatter += d * d.transpose();
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
  if (solver.info() != Eigen::Success) return std::nullopt;
  // A plane only when the points spread in two directions far more than across.
  const Eigen::Vector3d& values = solver.eigenvalues();
  if (!(values(1) > 4.0 * values(0))) return std::nullopt;
  return geometry::Vector3(solver.eigenvectors().col(0).normalized());
}

std::optional<geometry::Vector3> CCollimation::SurfaceNormal(const geometry::Point3& point) const {
  // The plane of the nearest tie points.
  constexpr std::size_t kNeighbours = 30;
  const auto& tiePoints = m_files.arrTiePoints;
  if (tiePoints.size() <= kNeighbours) return std::nullopt;
  std::vector<std::pair<double, std::size_t>> distance;
  distance.reserve(tiePoints.size());
  for (std::size_t i = 0; i < tiePoints.size(); ++i)
    distance.emplace_back((tiePoints[i].pt - point).squaredNorm(), i);
  std::nth_element(distance.begin(), distance.begin() + kNeighbours, distance.end());
  std::vector<geometry::Point3> nearest;
  for (std::size_t k = 0; k < kNeighbours; ++k) nearest.push_back(tiePoints[distance[k].second].pt);
  return PlaneNormal(nearest);
}

std::optional<geometry::Point2> CCollimation::Predict(int image, const geometry::Point3& point) const {
  geometry::Point2 pix;
  if (image < 0 || image >= GetImageCount() || !GetOrientation(image).Pt3dToPix(point, pix))
    return std::nullopt;
  return pix;
}

std::optional<geometry::Point2> CCollimation::MatchOn(int image, const std::vector<geometry::Point3>& corners,
                                                      const cv::Mat& patch,
                                                      const std::string& patchPath) const {
  std::vector<cv::Point2f> projected;
  for (const geometry::Point3& corner : corners) {
    const auto pix = Predict(image, corner);
    if (!pix) return std::nullopt;
    const cv::Point2d index = ToIndex(*pix);
    projected.emplace_back(static_cast<float>(index.x), static_cast<float>(index.y));
  }
  const cv::Rect box = cv::boundingRect(projected);
  const cv::Rect window(box.x - 1, box.y - 1, box.width + 2, box.height + 2);
  // A prediction of a wildly oblique view would read a huge window; it cannot match anyway.
  if (window.width > 20 * kReach || window.height > 20 * kReach) return std::nullopt;
  const geometry::GdalDatasetPtr dataset =
      geometry::OpenGdalReadOnlyShared(m_pDoc->m_arrImages[static_cast<std::size_t>(image)].GetPath());
  const cv::Mat source = ReadGrayWindow(dataset.get(), window);
  if (source.empty()) return std::nullopt;

  const int side = 2 * kReach;  // the square the corners go to, the point at its centre
  std::vector<cv::Point2f> local;
  for (const cv::Point2f& p : projected) local.emplace_back(p.x - window.x, p.y - window.y);
  const std::vector<cv::Point2f> square = {{0.f, 0.f},
                                           {static_cast<float>(side), 0.f},
                                           {static_cast<float>(side), static_cast<float>(side)},
                                           {0.f, static_cast<float>(side)}};
  const cv::Mat toSquare = cv::getPerspectiveTransform(local, square);
  cv::Mat warped;
  cv::warpPerspective(source, warped, toSquare, cv::Size(side + 1, side + 1), cv::INTER_LINEAR,
                      cv::BORDER_CONSTANT, cv::Scalar(0));
  cv::Mat score;
  cv::matchTemplate(warped, patch, score, cv::TM_CCOEFF_NORMED);
  cv::Point peak;
  double best = 0.0;
  cv::minMaxLoc(score, nullptr, &best, nullptr, &peak);
  // Below this the patch is not in the window: the prediction missed it (a surface that is
  // wrong there) or the point is hidden.
  if (best < kMinimumScore) return std::nullopt;
  const int half = kTemplateSize / 2;
  const cv::Point2d centre = SubPixelPeak(score, peak) + cv::Point2d(half, half);
  SaveMarkedPatch(warped, centre, patchPath);

  std::vector<cv::Point2d> back;
  cv::perspectiveTransform(std::vector<cv::Point2d>{centre}, back, toSquare.inv());
  const geometry::Point2 found = FromIndex(back.front() + cv::Point2d(window.x, window.y));
  if (!std::isfinite(found.x()) || !std::isfinite(found.y())) return std::nullopt;
  return found;
}

MeasureStatus CCollimation::Collimate(int id, int image, const geometry::Point2& pixel, bool writePatches) {
  if (!m_pDoc || !m_mapCollimations.count(id) || !IsOriented(image)) return MeasureStatus::InvalidInput;
  const COrientation& o = GetOrientation(image);
  if (!(pixel.x() >= 0 && pixel.y() >= 0 && pixel.x() < o.GetWidth() && pixel.y() < o.GetHeight()))
    return MeasureStatus::InvalidInput;
  const std::optional<geometry::Point3> ground = GroundGuess(image, pixel);
  if (!ground) return MeasureStatus::OutOfModel;
  const geometry::Point3 c = o.GetN();
  const std::string folder = writePatches ? GetPatchFolder() + "/" : std::string();
  auto patchPath = [&](int i) {
    if (folder.empty()) return std::string();
    return folder + "GCP_" + std::to_string(id) + "_Image_" +
           support::FileTitle(m_pDoc->m_arrImages[static_cast<std::size_t>(i)].GetPath()) + ".jpg";
  };
  cv::Mat patch;
  {
    const geometry::GdalDatasetPtr dataset =
        geometry::OpenGdalReadOnlyShared(m_pDoc->m_arrImages[static_cast<std::size_t>(image)].GetPath());
    const cv::Point2d at = ToIndex(pixel);
    const int reach = kTemplateSize / 2 + 2;
    const cv::Rect around(cvFloor(at.x) - reach, cvFloor(at.y) - reach, 2 * reach + 1, 2 * reach + 1);
    const cv::Mat neighbourhood = ReadGrayWindow(dataset.get(), around);
    if (!neighbourhood.empty()) {
      cv::getRectSubPix(neighbourhood, cv::Size(kTemplateSize, kTemplateSize),
                        cv::Point2f(static_cast<float>(at.x - around.x), static_cast<float>(at.y - around.y)),
                        patch);
    }
  }

  // The other photographs that see `point` well inside, matched with the patch rectified
  // through the plane at `point`.
  auto matchAround = [&](const geometry::Point3& point) {
    std::vector<PixelObservation> found = {{image, pixel}};
    const double d0 = (c - point).norm();
    std::vector<int> candidates;
    for (int i = 0; i < GetImageCount(); ++i) {
      if (i == image || !IsOriented(i)) continue;
      const auto pix = Predict(i, point);
      const COrientation& other = GetOrientation(i);
      if (pix && pix->x() >= kMargin && pix->x() < other.GetWidth() - kMargin && pix->y() >= kMargin &&
          pix->y() < other.GetHeight() - kMargin)
        candidates.push_back(i);
    }
    if (patch.empty() || candidates.empty()) return found;
    // The patch's corners on the surface's local plane when it has one that the rays meet
    // well (a facade seen obliquely), else at the point's distance across the ray.
    const std::optional<geometry::Vector3> normal = SurfaceNormal(point);
    std::vector<geometry::Point3> corners;
    const double m = kReach;
    for (const auto& [dx, dy] : {std::pair{-m, -m}, std::pair{m, -m}, std::pair{m, m}, std::pair{-m, m}}) {
      const geometry::Vector3 ray = o.PixToVec3d(geometry::Point2(pixel.x() + dx, pixel.y() + dy));
      double t = d0;
      if (normal && std::abs(normal->dot(ray)) > 0.2) {
        const double along = normal->dot(point - c) / normal->dot(ray);
        if (along > 0.0 && along < 10.0 * d0) t = along;
      }
      corners.push_back(geometry::Point3(c + t * ray));
    }
    for (const int i : candidates) {
      if (const auto match = MatchOn(i, corners, patch, patchPath(i))) found.push_back({i, *match});
    }
    return found;
  };

  // A match on a repeated structure (windows of a facade) does not meet the others' rays: the
  // observation farthest from the intersection goes while it is more than 2 pixels off (the
  // hand collimation always stays).
  auto dropOutliers = [&](std::vector<PixelObservation>& list) {
    while (list.size() >= 3) {
      std::vector<CImageObservation> rays;
      for (const PixelObservation& obs : list) rays.push_back({&GetOrientation(obs.nImage), obs.ptPixel});
      geometry::Point3 point;
      if (!CMultiImageIntersection::IntersectObservations(rays, point)) return;
      std::size_t worst = 0;
      double worstError = 0.0;
      for (std::size_t k = 1; k < list.size(); ++k) {
        const auto pix = Predict(list[k].nImage, point);
        const double error = pix ? (*pix - list[k].ptPixel).norm() : 1e9;
        if (error > worstError) {
          worstError = error;
          worst = k;
        }
      }
      if (worstError <= 2.0) return;
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(worst));
    }
  };

  std::vector<PixelObservation> observations = matchAround(*ground);
  dropOutliers(observations);
  // A triangle of the surface can stand in front of the point (tie points on a balcony, a
  // pilaster or a stray one bridge the view of a facade): then the plane of the tie points
  // nearest to the ray guesses the depth instead.
  if (observations.size() < 2) {
    const auto plane = GroundBeyondSurface(c, o.PixToVec3d(pixel).normalized());
    if (plane && (*plane - *ground).norm() > 0.0) {
      observations = matchAround(*plane);
      dropOutliers(observations);
    }
  }
  // The surface is only as good as the tie points: the rays of a first match predict the
  // point better, and a second round finds what the first one missed.
  if (observations.size() >= 2) {
    std::vector<CImageObservation> rays;
    for (const PixelObservation& obs : observations)
      rays.push_back({&GetOrientation(obs.nImage), obs.ptPixel});
    geometry::Point3 point;
    if (CMultiImageIntersection::IntersectObservations(rays, point)) {
      std::vector<PixelObservation> again = matchAround(point);
      dropOutliers(again);
      if (again.size() >= observations.size()) observations = std::move(again);
    }
  }
  if (observations.size() < 2) return MeasureStatus::NoMatch;
  const int half = kTemplateSize / 2;
  SaveMarkedPatch(patch, cv::Point2d(half, half), patchPath(image));
  if (!SetObservations(id, observations)) return MeasureStatus::NoMatch;
  return MeasureStatus::Measured;
}

bool CCollimation::SetObservations(int id, const std::vector<PixelObservation>& observations) {
  const auto coll = m_mapCollimations.find(id);
  if (!m_pDoc || coll == m_mapCollimations.end()) return false;
  CGCPCollEx& ex = m_mapPoints[id];
  std::vector<CSIFTColl> list;
  std::vector<bool> seen(static_cast<std::size_t>(GetImageCount()), false);
  for (const PixelObservation& obs : observations) {
    if (!IsOriented(obs.nImage) || seen[static_cast<std::size_t>(obs.nImage)]) continue;
    seen[static_cast<std::size_t>(obs.nImage)] = true;
    const geometry::Point2 centred = CentredOf(obs.ptPixel);
    list.push_back({obs.nImage, -1, centred.x(), centred.y()});
  }
  ex.tiePoint.nId = id;
  ex.tiePoint.arrColl = list;
  const std::optional<geometry::Point3> point = list.empty() ? std::nullopt : Intersect(id);
  if (!point) {
    RemoveCollimation(id);
    return false;
  }
  CGCPColl& c = coll->second;
  c.bUsed = 1;
  c.nImage = list.front().nImage;
  c.ptPixel = PixelOf(list.front());
  c.ptModel = *point;
  c.vResidual = geometry::Vector3(0, 0, 0);
  c.strLabel = "-";
  ex.bUsed = 1;
  ex.tiePoint.pt = *point;
  ex.vResidual = geometry::Vector3(0, 0, 0);
  m_bModified = true;
  return true;
}

std::vector<PixelObservation> CCollimation::GetObservations(int id) const {
  std::vector<PixelObservation> out;
  const auto ex = m_mapPoints.find(id);
  if (ex == m_mapPoints.end() || !m_pDoc) return out;
  for (const CSIFTColl& obs : ex->second.tiePoint.arrColl) out.push_back({obs.nImage, PixelOf(obs)});
  return out;
}

std::optional<geometry::Point3> CCollimation::Intersect(int id) const {
  const auto ex = m_mapPoints.find(id);
  if (ex == m_mapPoints.end() || !m_pIntersection || ex->second.tiePoint.arrColl.size() < 2)
    return std::nullopt;
  std::vector<std::optional<geometry::Point2>> pixels(static_cast<std::size_t>(GetImageCount()));
  for (const CSIFTColl& obs : ex->second.tiePoint.arrColl) {
    if (obs.nImage < 0 || obs.nImage >= GetImageCount()) return std::nullopt;
    pixels[static_cast<std::size_t>(obs.nImage)] = PixelOf(obs);
  }
  geometry::Point3 point;
  if (!m_pIntersection->Intersect(pixels, point)) return std::nullopt;
  return point;
}

bool CCollimation::WritePointFiles() const {
  if (!m_pDoc) return false;
  const std::string folder = m_pDoc->GetProjectFolder();
  return m_nMode == CollimationMode::Gcp ? geometry::WriteGcpFiles(folder, m_mapCollimations, m_mapPoints)
                                         : geometry::WriteDcpFiles(folder, m_mapCollimations, m_mapPoints);
}

}  // namespace georef

}  // namespace pixolt
