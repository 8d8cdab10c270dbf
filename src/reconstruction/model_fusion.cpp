#include "reconstruction/model_fusion.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkStaticPointLocator.h>
#include <Eigen/Eigenvalues>

namespace pixolt {

namespace reconstruction {

namespace {

struct Neighbour {
  int model;
  double distance2;
  vtkIdType id;
};

Eigen::Vector3d PointOf(vtkPoints* points, vtkIdType id) {
  Eigen::Vector3d p;
  points->GetPoint(id, p.data());
  return p;
}

// Other models' points within `radius` of `p`, by model, nearest first (ids break ties, so that
// the order never depends on the locator).
void NeighboursOf(vtkPoints* points, vtkStaticPointLocator* locator, const std::vector<int>& models,
                  const Eigen::Vector3d& p, double radius, int own, vtkIdList* ids,
                  std::vector<Neighbour>& near) {
  locator->FindPointsWithinRadius(radius, p.data(), ids);
  near.clear();
  for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
    const vtkIdType j = ids->GetId(k);
    const int m = models[std::size_t(j)];
    if (m != own) near.push_back({m, (PointOf(points, j) - p).squaredNorm(), j});
  }
  std::sort(near.begin(), near.end(), [](const Neighbour& a, const Neighbour& b) {
    if (a.model != b.model) return a.model < b.model;
    if (a.distance2 != b.distance2) return a.distance2 < b.distance2;
    return a.id < b.id;
  });
}

// The plane through one model's nearest points `near[a, b)`.
struct LocalPlane {
  bool surface = false;  // the points do not lie along a line: the model saw an area here
  bool fits = false;     // and one plane fits them
  Eigen::Vector3d centre = Eigen::Vector3d::Zero(), normal = Eigen::Vector3d::Zero();
};

LocalPlane FitLocalPlane(vtkPoints* points, const std::vector<Neighbour>& near, std::size_t a, std::size_t b,
                         double tolerance) {
  LocalPlane plane;
  const int count = int(std::min<std::size_t>(b - a, kFusionPlanePoints));
  if (count < kFusionMinPlanePoints) return plane;
  for (int k = 0; k < count; ++k) plane.centre += PointOf(points, near[a + k].id);
  plane.centre /= count;
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (int k = 0; k < count; ++k) {
    const Eigen::Vector3d d = PointOf(points, near[a + k].id) - plane.centre;
    scatter += d * d.transpose();
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
  // Points along a line (a model's border, a grid row) give no plane, nor a sign that the model
  // saw this place.
  plane.surface = solver.eigenvalues()(1) > kFusionMinFlatness * solver.eigenvalues()(2);
  // Points that no plane fits (an edge, a corner: two surfaces at once) give no plane.
  plane.fits = plane.surface &&
               std::sqrt(std::max(0.0, solver.eigenvalues()(0)) / count) <= kFusionMaxMisfit * tolerance;
  plane.normal = solver.eigenvectors().col(0);
  return plane;
}

// Where the line from `camera` through `p` meets `plane` (the fraction `t` of the way to `p`),
// and whether one of the model's points `near[a, b)` lies within `coverage` of it: the model saw
// the surface there, not beside it.
bool SeenWhere(vtkPoints* points, const std::vector<Neighbour>& near, std::size_t a, std::size_t b,
               const LocalPlane& plane, const Eigen::Vector3d& camera, const Eigen::Vector3d& p,
               double coverage, double& t) {
  const double along = plane.normal.dot(p - camera);
  t = std::abs(along) > 0.0 ? plane.normal.dot(plane.centre - camera) / along : -1.0;
  const Eigen::Vector3d hit = camera + t * (p - camera);
  for (std::size_t k = a; k < b; ++k)
    if ((PointOf(points, near[k].id) - hit).squaredNorm() <= coverage * coverage) return true;
  return false;
}

// How far the models lie apart on a common surface: 1.4826 times the median distance of a sample
// of points from the nearest other model's plane (a robust standard deviation), 0 when no point
// has one. Synthesised photographs with exact cameras put the models a fraction of a sample apart;
// real ones, whose cameras carry the orientation's residual errors, several samples.
double ModelSpread(vtkPoints* points, vtkStaticPointLocator* locator, const std::vector<int>& models,
                   double radius) {
  const vtkIdType n = points->GetNumberOfPoints();
  const vtkIdType stride = std::max<vtkIdType>(1, n / kFusionSpreadSamples);
  std::vector<double> offsets(std::size_t((n + stride - 1) / stride), -1.0);
#pragma omp parallel
  {
    auto ids = vtkSmartPointer<vtkIdList>::New();
    std::vector<Neighbour> near;
#pragma omp for schedule(dynamic, 64)
    for (vtkIdType s = 0; s < vtkIdType(offsets.size()); ++s) {
      const vtkIdType i = s * stride;
      const Eigen::Vector3d p = PointOf(points, i);
      NeighboursOf(points, locator, models, p, radius, models[std::size_t(i)], ids, near);
      double best = -1.0;
      for (std::size_t a = 0; a < near.size();) {
        std::size_t b = a;
        while (b < near.size() && near[b].model == near[a].model) ++b;
        // Any even area counts, whatever its misfit: the misfit is part of the spread.
        const LocalPlane plane = FitLocalPlane(points, near, a, b, radius);
        if (plane.surface) {
          const double d = std::abs(plane.normal.dot(p - plane.centre));
          if (best < 0.0 || d < best) best = d;
        }
        a = b;
      }
      offsets[std::size_t(s)] = best;
    }
  }
  offsets.erase(std::remove(offsets.begin(), offsets.end(), -1.0), offsets.end());
  if (offsets.empty()) return 0.0;
  const auto mid = offsets.begin() + std::ptrdiff_t(offsets.size() / 2);
  std::nth_element(offsets.begin(), mid, offsets.end());
  return 1.4826 * *mid;
}

}  // namespace

bool FuseModels(vtkPoints* points, const std::vector<int>& models,
                const std::vector<Eigen::Vector3d>& centres, double radius, double tolerance,
                std::vector<unsigned char>& keep, const std::function<bool()>& aborted) {
  const vtkIdType n = points ? points->GetNumberOfPoints() : 0;
  keep.assign(std::size_t(n), 1);
  bool modelsKnown = models.size() == std::size_t(n);
  for (std::size_t i = 0; modelsKnown && i < models.size(); ++i)
    modelsKnown = models[i] >= 0 && std::size_t(models[i]) < centres.size();
  if (n == 0 || !modelsKnown || !std::isfinite(radius) || !(radius > 0.0) || !std::isfinite(tolerance) ||
      !(tolerance > 0.0))
    return !(aborted && aborted());

  auto cloud = vtkSmartPointer<vtkPolyData>::New();
  cloud->SetPoints(points);
  auto locator = vtkSmartPointer<vtkStaticPointLocator>::New();
  locator->SetDataSet(cloud);
  locator->BuildLocator();

  // Confirmation allows for the models' own spread where it exceeds the given tolerance.
  tolerance = std::max(tolerance, kFusionSpreadFactor * ModelSpread(points, locator, models, radius));

  std::vector<Eigen::Vector3d> moved(static_cast<std::size_t>(n));
  const double coverage = kFusionSeenReach * radius;
  constexpr vtkIdType kBlock = 1 << 15;  // points between two looks at the abort flag
  for (vtkIdType first = 0; first < n; first += kBlock) {
    if (aborted && aborted()) return false;
    const vtkIdType last = std::min(n, first + kBlock);
#pragma omp parallel
    {
      auto ids = vtkSmartPointer<vtkIdList>::New();
      std::vector<Neighbour> near;
#pragma omp for schedule(dynamic, 256)
      for (vtkIdType i = first; i < last; ++i) {
        const Eigen::Vector3d p = PointOf(points, i);
        moved[std::size_t(i)] = p;
        const int own = models[std::size_t(i)];
        NeighboursOf(points, locator, models, p, radius, own, ids, near);
        int confirming = 0, contradicting = 0, witnesses = 0;
        Eigen::Vector3d shift = Eigen::Vector3d::Zero();
        for (std::size_t a = 0; a < near.size();) {
          std::size_t b = a;
          while (b < near.size() && near[b].model == near[a].model) ++b;
          const LocalPlane plane = FitLocalPlane(points, near, a, b, tolerance);
          if (!plane.surface) {
            a = b;
            continue;
          }
          // The other model saw the place, unless its surface hides the point (below).
          ++witnesses;
          if (!plane.fits) {
            a = b;
            continue;
          }
          const double offset = plane.normal.dot(p - plane.centre);
          const Eigen::Vector3d& other = centres[std::size_t(near[a].model)];
          double t = 0.0;
          if (std::abs(offset) < tolerance) {
            ++confirming;
            shift -= offset * plane.normal;
          } else if (offset * plane.normal.dot(other - plane.centre) > 0.0) {
            // In front of the other surface: wrong when it stands in the way of what the other
            // model's camera saw.
            if (SeenWhere(points, near, a, b, plane, other, p, coverage, t) && t > 1.0) ++contradicting;
          } else {
            // Behind it: hidden from the other model's camera. Wrong when this point's own ray
            // passes through that surface on the way (the point should have been seen there),
            // not where the ray passes beside it (a wall under the edge of a roof that the
            // other model saw).
            --witnesses;
            if (SeenWhere(points, near, a, b, plane, centres[std::size_t(own)], p, coverage, t) && t > 0.0 &&
                t < 1.0)
              ++contradicting;
          }
          a = b;
        }
        if (contradicting > confirming && contradicting >= kFusionMinContradictions) keep[std::size_t(i)] = 0;
        // Seen by another model that none the less has no surface there: a false match, as a
        // pair's matching noise is well under the tolerance.
        if (confirming == 0 && witnesses > 0) keep[std::size_t(i)] = 0;
        if (confirming > 0) moved[std::size_t(i)] = p + shift / double(confirming + 1);
      }
    }
  }
  if (aborted && aborted()) return false;
  for (vtkIdType i = 0; i < n; ++i) points->SetPoint(i, moved[std::size_t(i)].data());
  points->Modified();
  return true;
}

}  // namespace reconstruction

}  // namespace pixolt
