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
        locator->FindPointsWithinRadius(radius, p.data(), ids);
        near.clear();
        for (vtkIdType k = 0; k < ids->GetNumberOfIds(); ++k) {
          const vtkIdType j = ids->GetId(k);
          const int m = models[std::size_t(j)];
          if (m != models[std::size_t(i)]) near.push_back({m, (PointOf(points, j) - p).squaredNorm(), j});
        }
        // By model, nearest first (ids break ties, so that the order never depends on the locator).
        std::sort(near.begin(), near.end(), [](const Neighbour& a, const Neighbour& b) {
          if (a.model != b.model) return a.model < b.model;
          if (a.distance2 != b.distance2) return a.distance2 < b.distance2;
          return a.id < b.id;
        });
        int confirming = 0, contradicting = 0, witnesses = 0;
        Eigen::Vector3d shift = Eigen::Vector3d::Zero();
        for (std::size_t a = 0; a < near.size();) {
          std::size_t b = a;
          while (b < near.size() && near[b].model == near[a].model) ++b;
          const int count = int(std::min<std::size_t>(b - a, kFusionPlanePoints));
          if (count >= kFusionMinPlanePoints) {
            Eigen::Vector3d centre = Eigen::Vector3d::Zero();
            for (int k = 0; k < count; ++k) centre += PointOf(points, near[a + k].id);
            centre /= count;
            Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
            for (int k = 0; k < count; ++k) {
              const Eigen::Vector3d d = PointOf(points, near[a + k].id) - centre;
              scatter += d * d.transpose();
            }
            const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(scatter);
            // Points along a line (a model's border, a grid row) give no plane, nor a sign that the
            // model saw this place.
            if (!(solver.eigenvalues()(1) > kFusionMinFlatness * solver.eigenvalues()(2))) {
              a = b;
              continue;
            }
            // The other model saw the place, unless its surface hides the point (below).
            ++witnesses;
            // Points that no plane fits (an edge, a corner: two surfaces at once) give no plane.
            if (!(std::sqrt(std::max(0.0, solver.eigenvalues()(0)) / count) <=
                  kFusionMaxMisfit * tolerance)) {
              a = b;
              continue;
            }
            const Eigen::Vector3d normal = solver.eigenvectors().col(0);
            const double offset = normal.dot(p - centre);
            // Where the line from `camera` through the point meets the plane, and whether the
            // other model has a point there (it saw the surface there, not beside it).
            auto seenWhere = [&](const Eigen::Vector3d& camera, double& t) {
              const double along = normal.dot(p - camera);
              t = std::abs(along) > 0.0 ? normal.dot(centre - camera) / along : -1.0;
              const Eigen::Vector3d hit = camera + t * (p - camera);
              for (std::size_t k = a; k < b; ++k)
                if ((PointOf(points, near[k].id) - hit).squaredNorm() <= coverage * coverage) return true;
              return false;
            };
            double t = 0.0;
            if (std::abs(offset) < tolerance) {
              ++confirming;
              shift -= offset * normal;
            } else if (offset * normal.dot(centres[std::size_t(near[a].model)] - centre) > 0.0) {
              // In front of the other surface: wrong when it stands in the way of what the other
              // model's camera saw.
              if (seenWhere(centres[std::size_t(near[a].model)], t) && t > 1.0) ++contradicting;
            } else {
              // Behind it: hidden from the other model's camera. Wrong when this point's own ray
              // passes through that surface on the way (the point should have been seen there),
              // not where the ray passes beside it (a wall under the edge of a roof that the
              // other model saw).
              --witnesses;
              if (seenWhere(centres[std::size_t(models[std::size_t(i)])], t) && t > 0.0 && t < 1.0)
                ++contradicting;
            }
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
