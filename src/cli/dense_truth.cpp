/*
 * Measures a point cloud against the true surface of a synthesised block, in two nearest-neighbour
 * passes. CompareTargetWithTruth only picks the project's own model and hands it to
 * CompareCloudWithTruth, which reads the GSD, matches cameras by name and takes the placement from
 * PlaceCameras. The cloud is moved into the truth frame before both passes: the first goes from
 * cloud to truth for accuracy, the second from truth to cloud for completeness. Unreadable truth
 * or a failed write ends in a CommandError, so partly filled figures are not returned.
 */
#include "cli/dense_truth.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <vector>

#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>
#include <Eigen/Geometry>
#include <Eigen/SVD>
#include <opencv2/core/persistence.hpp>

#include "cli/cli_common.h"
#include "geometry/vtp_io.h"
#include "project/pixolt_doc.h"
#include "support/atomic_file.h"
#include "support/path_utils.h"
#include "support/text_case.h"
#include "synth/truth_files.h"
#include "view3d/vtk_model.h"

namespace pixolt {

namespace cli {

namespace {

// Turns synth::Error into CommandError, the error type the other failures here use. The caller
// looks cameras up by lower-cased image name.
std::map<std::string, COrientation> ReadTrueCameras(const std::string& path) {
  try {
    return synth::CamerasByTitle(synth::ReadCamerasFile(path));
  } catch (const synth::Error& e) {
    throw CommandError(e.what());
  }
}

// The similarity that places the model's cameras on the true ones: its rotation the mean of the
// turns between their attitudes, its scale and shift the least-squares fit of the centres under
// that rotation. The centres alone fix no rotation about a line they all lie near (a walk along a
// facade): their noise of a few millimetres would turn the model by a milliradian about it.
Eigen::Matrix4d PlaceCameras(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                             const std::vector<Eigen::Matrix3d>& attitudeFrom,
                             const std::vector<Eigen::Matrix3d>& attitudeTo) {
  // The four vectors run in parallel: index i must be the same camera in all of them, and n must
  // not be zero because the centroids divide by it.
  const std::size_t n = from.size();
  Eigen::Matrix3d turns = Eigen::Matrix3d::Zero();
  Eigen::Vector3d a = Eigen::Vector3d::Zero(), b = Eigen::Vector3d::Zero();
  for (std::size_t i = 0; i < n; ++i) {
    // Attitude-to times the transpose of attitude-from is the turn that carries one camera onto
    // its true attitude. The sum of such turns is no rotation itself; the SVD below finds the
    // rotation nearest to it.
    turns += attitudeTo[i] * attitudeFrom[i].transpose();
    a += from[i];
    b += to[i];
  }
  a /= double(n);
  b /= double(n);
  const Eigen::JacobiSVD<Eigen::Matrix3d> svd(turns, Eigen::ComputeFullU | Eigen::ComputeFullV);
  Eigen::Matrix3d d = Eigen::Matrix3d::Identity();
  // U times V transposed can come out as a reflection, which would mirror the model. Singular
  // values are sorted in decreasing order, so flipping the third axis changes the direction the
  // turns support least.
  if ((svd.matrixU() * svd.matrixV().transpose()).determinant() < 0.0) d(2, 2) = -1.0;
  const Eigen::Matrix3d R = svd.matrixU() * d * svd.matrixV().transpose();
  double along = 0.0, spread = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Least-squares scale for a fixed rotation. With R the identity, model centres at 0, 1, 2 and
    // true ones at 0, 10, 20 on a line, along is 10 + 0 + 10 = 20 and spread is 1 + 0 + 1 = 2, so
    // the scale is 10.
    along += (to[i] - b).dot(R * (from[i] - a));
    spread += (from[i] - a).squaredNorm();
  }
  // Coinciding centres carry no scale; 1 avoids a division by zero.
  const double scale = spread > 0.0 ? along / spread : 1.0;
  Eigen::Matrix4d S = Eigen::Matrix4d::Identity();
  S.topLeftCorner<3, 3>() = scale * R;
  // This shift takes the centroid a exactly onto the centroid b.
  S.topRightCorner<3, 1>() = b - scale * R * a;
  return S;
}

}  // namespace

DenseTruthFigures CompareTargetWithTruth(const CPixoltDoc& doc, const std::string& blockFolder, int step,
                                         const std::string& missedPath, const std::string& errorsPath) {
  const CVTKModel* model = doc.GetTargetModel();
  vtkPolyData* dense = model ? model->GetPolyData() : nullptr;
  // Checked here as well as in CompareCloudWithTruth, so that the message names the missing model
  // rather than an empty cloud.
  if (!dense || dense->GetNumberOfPoints() == 0) throw CommandError("The project has no reconstructed model");
  return CompareCloudWithTruth(doc, dense, blockFolder, step, false, missedPath, errorsPath);
}

DenseTruthFigures CompareCloudWithTruth(const CPixoltDoc& doc, vtkPolyData* dense,
                                        const std::string& blockFolder, int step, bool inTruthFrame,
                                        const std::string& missedPath, const std::string& errorsPath) {
  DenseTruthFigures f;
  const std::string truth = blockFolder + "/truth/";
  cv::FileStorage scene(truth + "scene.json", cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
  if (!scene.isOpened()) throw CommandError("Cannot read " + truth + "scene.json");
  f.gsd = double(scene["layout_figures"]["nominal_gsd_m"]);
  // Written as a negation so that NaN is refused along with zero and negative values; the distance
  // figures are later divided by the GSD.
  if (!(f.gsd > 0.0)) throw CommandError("No nominal GSD in " + truth + "scene.json");
  // With a GSD of 0.02 m, step 5 gives a radius of 0.10 m, while step 1 is held at the floor of
  // 0.04 m.
  f.radius = std::max(step * f.gsd, 2.0 * f.gsd);

  if (!dense || dense->GetNumberOfPoints() == 0) throw CommandError("The cloud has no points");

  // Similarity of the oriented cameras (the model's frame) onto the true ones.
  const std::map<std::string, COrientation> cameras = ReadTrueCameras(truth + "cameras.txt");
  std::vector<Eigen::Vector3d> from, to;
  std::vector<Eigen::Matrix3d> attitudeFrom, attitudeTo;
  for (const CPixoltImage& img : doc.m_arrImages) {
    // m_pOrientationT takes precedence where it exists; m_pOrientation is the fallback. Both may
    // be null, which the test below catches.
    const COrientation* o = img.m_pOrientationT ? img.m_pOrientationT.get() : img.m_pOrientation.get();
    const auto found = cameras.find(support::ToLower(img.GetName()));
    if (!img.m_bOriented || !o || found == cameras.end()) continue;
    from.push_back(o->GetN());
    to.push_back(found->second.GetN());
    attitudeFrom.emplace_back(o->GetRotMat());
    attitudeTo.emplace_back(found->second.GetRotMat());
  }
  f.cameras = int(from.size());
  if (f.cameras < 3) throw CommandError("Fewer than three oriented cameras match the truth");
  // The three-camera check above applies to a cloud in the truth frame too. With the identity,
  // centreRms compares the project's centres with the true ones as they stand and says nothing
  // about the fit of the cloud.
  const Eigen::Matrix4d S =
      inTruthFrame ? Eigen::Matrix4d::Identity() : PlaceCameras(from, to, attitudeFrom, attitudeTo);
  double sum = 0.0;
  for (int i = 0; i < f.cameras; ++i) sum += ((S * from[i].homogeneous()).head<3>() - to[i]).squaredNorm();
  f.centreRms = std::sqrt(sum / f.cameras);

  geometry::VtpFileContent surface;
  if (!geometry::ReadVtpPolyData(truth + "surface.vtp", surface) || !surface.polyData)
    throw CommandError("Cannot read " + truth + "surface.vtp (synthesise the block with its surface)");
  vtkPolyData* samples = surface.polyData;
  vtkDataArray* normals = samples->GetPointData()->GetArray("Normals");
  vtkDataArray* views = samples->GetPointData()->GetArray("Views");

  auto placed = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which near a coordinate of 500000 are about 0.03 m apart,
  // coarse enough to distort the distances.
  placed->SetDataTypeToDouble();
  placed->SetNumberOfPoints(dense->GetNumberOfPoints());
  for (vtkIdType i = 0; i < dense->GetNumberOfPoints(); ++i) {
    Eigen::Vector3d p;
    dense->GetPoint(i, p.data());
    const Eigen::Vector3d q = (S * p.homogeneous()).head<3>();
    placed->SetPoint(i, q.data());
  }
  auto placedSet = vtkSmartPointer<vtkPolyData>::New();
  placedSet->SetPoints(placed);
  f.points = placed->GetNumberOfPoints();

  // Accuracy: distance to the nearest true sample's tangent plane.
  auto truthLocator = vtkSmartPointer<vtkStaticPointLocator>::New();
  truthLocator->SetDataSet(samples);
  truthLocator->BuildLocator();
  std::vector<double> distances(f.points);
  double signedSum = 0.0;
  std::string errors;
  for (vtkIdType i = 0; i < f.points; ++i) {
    Eigen::Vector3d p, s, n = Eigen::Vector3d::Zero();
    placed->GetPoint(i, p.data());
    const vtkIdType k = truthLocator->FindClosestPoint(p.data());
    samples->GetPoint(k, s.data());
    // The plain distance stands only where the sample has no usable normal. It is unsigned, so it
    // stays out of signedSum, and the errors file then shows the normal as 0 0 0.
    double d = (p - s).norm();
    if (normals && normals->GetNumberOfComponents() == 3) {
      normals->GetTuple(k, n.data());
      if (n.norm() > 0.0) {
        n.normalize();
        // Measuring along the normal keeps the spacing of the samples out of the error: a point at
        // (0.05, 0, 0.01) from a sample with normal (0, 0, 1) is off by 0.01, not 0.051.
        d = n.dot(p - s);
        signedSum += d;
      }
    }
    if (!errorsPath.empty()) {
      char line[256];
      std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.3f %.3f %.3f %.5f\n", p.x(), p.y(), p.z(), n.x(),
                    n.y(), n.z(), d);
      errors += line;
    }
    // The statistics below use magnitudes; the sign survives only in signedSum and the errors
    // file.
    distances[i] = std::abs(d);
  }
  if (!errorsPath.empty() && !support::WriteTextFileAtomically(errorsPath, errors))
    throw CommandError(support::WriteFailureText(errorsPath));
  double total = 0.0;
  for (double d : distances) total += d;
  f.meanDistanceGsd = total / double(f.points) / f.gsd;
  f.meanSignedGsd = signedSum / double(f.points) / f.gsd;
  long long gross = 0;
  for (double d : distances) gross += d > 3.0 * f.gsd ? 1 : 0;
  f.beyond3Gsd = double(gross) / double(f.points);
  // nth_element reorders distances, so from here on they no longer match the point indices. With
  // 10 points the index is 9, the largest distance; a single point gives index 0, which is still
  // valid.
  std::nth_element(distances.begin(), distances.begin() + f.points * 9 / 10, distances.end());
  f.p90DistanceGsd = distances[f.points * 9 / 10] / f.gsd;
  // For an even count this is the upper of the two middle values: index 5 of 10 points.
  std::nth_element(distances.begin(), distances.begin() + f.points / 2, distances.end());
  f.medianDistanceGsd = distances[f.points / 2] / f.gsd;

  // Completeness over the samples two photographs or more see.
  auto denseLocator = vtkSmartPointer<vtkStaticPointLocator>::New();
  denseLocator->SetDataSet(placedSet);
  denseLocator->BuildLocator();
  long long seen = 0, hit = 0, footprint = 0, footprintHit = 0;
  std::string missed;
  for (vtkIdType k = 0; k < samples->GetNumberOfPoints(); ++k) {
    // Without a "Views" array no sample is skipped, and all of them count as seen.
    if (views && views->GetTuple1(k) < 2) continue;
    Eigen::Vector3d s, p;
    samples->GetPoint(k, s.data());
    const vtkIdType j = denseLocator->FindClosestPoint(s.data());
    placed->GetPoint(j, p.data());
    const double d = (p - s).norm();
    ++seen;
    if (d <= f.radius) ++hit;
    if (d > f.radius && !missedPath.empty()) {
      double n[3] = {0, 0, 0};
      if (normals && normals->GetNumberOfComponents() == 3) normals->GetTuple(k, n);
      char line[256];
      std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.3f %.3f %.3f %d %.4f\n", s.x(), s.y(), s.z(), n[0],
                    n[1], n[2], views ? int(views->GetTuple1(k)) : 0, d);
      missed += line;
    }
    // Samples farther than 5 radii lower the overall completeness but not the footprint figure.
    // With a radius of 0.1 m, samples at 0.08, 0.3 and 0.7 m give 1 of 3 overall and 1 of 2 in the
    // footprint.
    if (d <= 5.0 * f.radius) {
      ++footprint;
      if (d <= f.radius) ++footprintHit;
    }
  }
  f.truthSamples = seen;
  if (!missedPath.empty() && !support::WriteTextFileAtomically(missedPath, missed))
    throw CommandError(support::WriteFailureText(missedPath));
  // When no sample qualifies, the shares are reported as 0 instead of dividing by zero.
  f.completeness = seen ? double(hit) / double(seen) : 0.0;
  f.completenessFootprint = footprint ? double(footprintHit) / double(footprint) : 0.0;
  return f;
}

// Shares are stored as 0 to 1 and printed as percentages. The indent is passed twice because the
// text spans two lines, and the text is cut at the buffer's 511 characters.
void PrintDenseFigures(const DenseTruthFigures& f, const std::string& indent) {
  char text[512];
  std::snprintf(text, sizeof text,
                "%sdense points %lld; mean distance to the true surface %.2f GSD (median %.2f, signed mean "
                "%.2f; GSD %.4f m)\n"
                "%scompleteness %.1f %% of the surface seen by two photographs (%.1f %% inside the cloud's "
                "footprint), radius %.3f m; similarity of %d cameras, centres RMS %.3f m",
                indent.c_str(), f.points, f.meanDistanceGsd, f.medianDistanceGsd, f.meanSignedGsd, f.gsd,
                indent.c_str(), 100.0 * f.completeness, 100.0 * f.completenessFootprint, f.radius, f.cameras,
                f.centreRms);
  std::cout << text << std::endl;
}

}  // namespace cli

}  // namespace pixolt
