#include "fotrix/fotrix_pick.h"

#include <algorithm>
#include <cmath>

namespace pixolt {

namespace fotrix {

namespace {
// Points used for the interpolation, and how far behind the nearest surface a point may lie and
// still belong to it (a share of its depth): points farther back are hidden behind it.
constexpr std::size_t kNeighbours = 6;
constexpr double kSurfaceDepthShare = 0.03;

// Depth of a world point along the camera's axis (the camera looks along -z).
double AxisDepth(const COrientation& o, const Eigen::Vector3d& p) {
  return -(o.GetRotMat().transpose() * (p - o.GetN())).z();
}
}  // namespace

CFotrixPicker::CFotrixPicker(const FotrixModel& model) : m_model(model) {
  const COrientation& o = model.orientation;
  if (!o.HasInterior()) return;
  // About a million buckets at most, whatever the raster.
  const double area = double(o.GetWidth()) * double(o.GetHeight());
  m_cell = std::max(16, int(std::ceil(std::sqrt(area / 1.0e6))));
  m_cols = (o.GetWidth() + m_cell - 1) / m_cell;
  m_rows = (o.GetHeight() + m_cell - 1) / m_cell;
  m_buckets.resize(std::size_t(m_cols) * std::size_t(m_rows));
  for (std::size_t i = 0; i < model.points.size(); ++i) {
    geometry::Point2 pix;
    if (!o.Pt3dToPix(model.points[i].position, pix)) continue;
    if (!(pix.x() >= 0.0 && pix.y() >= 0.0 && pix.x() < o.GetWidth() && pix.y() < o.GetHeight())) continue;
    const int bucket = int(pix.y()) / m_cell * m_cols + int(pix.x()) / m_cell;
    m_buckets[std::size_t(bucket)].push_back(int(m_projected.size()));
    m_projected.push_back({pix, AxisDepth(o, model.points[i].position), int(i)});
  }
}

void CFotrixPicker::Near(const geometry::Point2& pixel, double radius,
                         std::vector<const ProjectedPoint*>& out) const {
  out.clear();
  const int c0 = std::max(0, int(std::floor((pixel.x() - radius) / m_cell)));
  const int c1 = std::min(m_cols - 1, int(std::floor((pixel.x() + radius) / m_cell)));
  const int r0 = std::max(0, int(std::floor((pixel.y() - radius) / m_cell)));
  const int r1 = std::min(m_rows - 1, int(std::floor((pixel.y() + radius) / m_cell)));
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (int k : m_buckets[std::size_t(r) * std::size_t(m_cols) + std::size_t(c)]) {
        const ProjectedPoint& p = m_projected[std::size_t(k)];
        if ((p.pixel - pixel).squaredNorm() <= radius * radius) out.push_back(&p);
      }
}

std::optional<geometry::Point3> CFotrixPicker::Pick(const geometry::Point2& pixel, double maxRadius) const {
  const COrientation& o = m_model.orientation;
  if (m_projected.empty() || !std::isfinite(pixel.x()) || !std::isfinite(pixel.y())) return std::nullopt;
  if (pixel.x() < 0.0 || pixel.y() < 0.0 || pixel.x() >= o.GetWidth() || pixel.y() >= o.GetHeight())
    return std::nullopt;
  // Widen the search until enough points are found, so dense and sparse models both work.
  std::vector<const ProjectedPoint*> near;
  for (double radius = 4.0;; radius *= 2.0) {
    radius = std::min(radius, maxRadius);
    Near(pixel, radius, near);
    if (near.size() >= kNeighbours || radius >= maxRadius) break;
  }
  if (near.empty()) return std::nullopt;
  // The front-most surface: points hidden behind it must not pull the depth back.
  double front = near.front()->depth;
  for (const ProjectedPoint* p : near) front = std::min(front, p->depth);
  std::erase_if(near, [&](const ProjectedPoint* p) { return p->depth > front * (1.0 + kSurfaceDepthShare); });
  std::sort(near.begin(), near.end(), [&](const ProjectedPoint* a, const ProjectedPoint* b) {
    return (a->pixel - pixel).squaredNorm() < (b->pixel - pixel).squaredNorm();
  });
  if (near.size() > kNeighbours) near.resize(kNeighbours);
  double weights = 0.0, depth = 0.0;
  for (const ProjectedPoint* p : near) {
    const double w = 1.0 / ((p->pixel - pixel).squaredNorm() + 0.25);
    weights += w;
    depth += w * p->depth;
  }
  depth /= weights;
  const geometry::Vector3 ray = o.PixToVec3d(pixel);
  const double along = -(o.GetRotMat().transpose() * ray).z();
  if (!(along > 0.0)) return std::nullopt;
  const geometry::Point3 point(o.GetN() + ray * (depth / along));
  // Values at the edge of the double range can overflow on the way.
  if (!point.allFinite()) return std::nullopt;
  return point;
}

std::optional<geometry::Point3> CFotrixPicker::PickBlock(const geometry::Point2& pixel,
                                                         double maxRadius) const {
  const auto local = Pick(pixel, maxRadius);
  if (!local) return std::nullopt;
  const geometry::Point3 block(*local + m_model.origin);
  if (!block.allFinite()) return std::nullopt;
  return block;
}

}  // namespace fotrix

}  // namespace pixolt
