/*
 * Turns a clicked pixel into a world point from a stored depth buffer and matrix, with no further
 * rendering. Update fills the store from a live window and Set from given values; whichever sets
 * the matrix recomputes its inverse in the same call. A pick reads a depth, maps pixel and depth
 * to normalised view coordinates and sends these through the inverse. Rows are stored from the
 * bottom while PickWorldPoint and IsDrawn count y from the top, so both flip y first; ClearRect
 * takes stored rows.
 */
#include "view3d/depth_snapshot.h"

#include <algorithm>

#include <Eigen/LU>

#include <vtkCamera.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkMatrix4x4.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

namespace pixolt {

void CDepthSnapshot::Update(vtkRenderWindow* window, vtkRenderer* renderer) {
  if (!window) return;
  const int* size = window->GetSize();
  const int w = size[0];
  const int h = size[1];
  // The buffer is reallocated only when the pixel count changes. Going from 40 x 30 to 30 x 40
  // keeps the same 1200 floats, which is enough because they are all overwritten below.
  if (static_cast<long long>(w) * h != static_cast<long long>(m_depth.size())) {
    m_depth.clear();
    if (w < 1 || h < 1 || static_cast<long long>(w) * h < 1) {
      m_nWidth = m_nHeight = 0;
      return;
    }
    m_depth.resize(static_cast<std::size_t>(w) * h);
  }
  m_nWidth = w;
  m_nHeight = h;
  // A window that has no drawing context yet (never rendered, or a widget not yet shown) must
  // not be read: nothing counts as drawn then.
  bool readable = !window->GetNeverRendered();
  if (auto* generic = vtkGenericOpenGLRenderWindow::SafeDownCast(window)) {
    readable = readable && generic->GetReadyForRendering();
  }
  // The corners are inclusive, hence w - 1 and h - 1. If the read is not allowed or fails, 1.0
  // everywhere makes picks find nothing instead of depths from an earlier frame.
  if (!readable || window->GetZbufferData(0, 0, w - 1, h - 1, m_depth.data()) == 0) {
    std::fill(m_depth.begin(), m_depth.end(), 1.0f);
  }
  if (!renderer) return;
  // The renderer's own aspect is only refreshed while it renders; take it from the window.
  const double* vp = renderer->GetViewport();
  const double vw = (vp[2] - vp[0]) * w;
  const double vh = (vp[3] - vp[1]) * h;
  // A viewport over the left half of an 800 x 600 window gives 400 / 600 = 0.667; one without
  // height falls back to 1 instead of dividing by zero.
  const double aspect = vh > 0 ? vw / vh : 1.0;
  // The range -1 to 1 must match PixelToWorld, which maps depth 0..1 onto it.
  vtkMatrix4x4* m = renderer->GetActiveCamera()->GetCompositeProjectionTransformMatrix(aspect, -1, 1);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m_worldToView(r, c) = m->GetElement(r, c);
  }
  m_viewToWorld = m_worldToView.inverse();
  m_bHasTransform = true;
}

void CDepthSnapshot::Set(int width, int height, std::vector<float> depth,
                         const std::array<double, 16>& worldToView) {
  m_nWidth = width;
  m_nHeight = height;
  m_depth = std::move(depth);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m_worldToView(r, c) = worldToView[4 * r + c];
  }
  m_viewToWorld = m_worldToView.inverse();
  m_bHasTransform = true;
}

// Clipping first keeps the indices inside the buffer; a rectangle wholly outside leaves the loops
// empty.
void CDepthSnapshot::ClearRect(int x0, int y0, int x1, int y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, m_nWidth);
  y1 = std::min(y1, m_nHeight);
  for (int r = y0; r < y1; ++r) {
    for (int c = x0; c < x1; ++c) m_depth[static_cast<std::size_t>(r) * m_nWidth + c] = 1.0f;
  }
}

std::optional<geometry::Point3> CDepthSnapshot::PickWorldPoint(int x, int y) const {
  if (m_depth.empty() || m_nWidth < 1) return std::nullopt;
  const long long count = static_cast<long long>(m_depth.size());
  const int r = m_nHeight - 1 - y;
  // The pixel itself: the flat index must lie inside the snapshot.
  const long long index = static_cast<long long>(x) + static_cast<long long>(m_nWidth) * r;
  // x needs its own check: in a 40-wide window x = 40 in row 19 has flat index 800, which is
  // column 0 of row 20.
  if (x >= 0 && x < m_nWidth && index >= 0 && index < count && m_depth[index] != 1.0f) {
    return PixelToWorld(x, r, m_depth[index]);
  }
  // Each radius scans the full square, but the smaller radii found its inner part empty, so a hit
  // lies on the new ring.
  for (int radius = 1; radius <= kMaxPickRadius; ++radius) {
    for (int j = r - radius; j <= r + radius; ++j) {
      if (j < 0 || j >= m_nHeight) continue;
      for (int i = x - radius; i <= x + radius; ++i) {
        if (i < 0 || i >= m_nWidth) continue;
        const float d = m_depth[static_cast<std::size_t>(j) * m_nWidth + i];
        if (d != 1.0f) return PixelToWorld(i, j, d);
      }
    }
  }
  return std::nullopt;
}

bool CDepthSnapshot::IsDrawn(int x, int y) const {
  const int r = m_nHeight - 1 - y;
  if (x < 0 || x >= m_nWidth || r < 0 || r >= m_nHeight) return false;
  return m_depth[static_cast<std::size_t>(r) * m_nWidth + x] != 1.0f;
}

// Uses the pixel's centre: in a 40-wide window column 0 gives 0.5 / 20 - 1 = -0.975 and column 39
// gives 0.975. Depth 0.25 becomes -0.5.
geometry::Point3 CDepthSnapshot::PixelToWorld(int column, int row, float depth) const {
  const geometry::Point3 view((column + 0.5) / (m_nWidth / 2.0) - 1.0, (row + 0.5) / (m_nHeight / 2.0) - 1.0,
                              2.0 * depth - 1.0);
  return ViewToWorld(view);
}

geometry::Point3 CDepthSnapshot::ViewToWorld(const geometry::Point3& view) const {
  const Eigen::Vector4d p = m_viewToWorld * Eigen::Vector4d(view.x(), view.y(), view.z(), 1.0);
  // The division by w undoes the perspective scaling.
  return geometry::Point3(p.x() / p.w(), p.y() / p.w(), p.z() / p.w());
}

geometry::Point3 CDepthSnapshot::WorldToView(const geometry::Point3& world) const {
  const Eigen::Vector4d p = m_worldToView * Eigen::Vector4d(world.x(), world.y(), world.z(), 1.0);
  return geometry::Point3(p.x() / p.w(), p.y() / p.w(), p.z() / p.w());
}

}  // namespace pixolt
