#pragma once
// A copy of the render window's depth buffer and the camera's world-to-view transform, taken
// after a render, so that a world point under a pixel is found without rendering again.

#include <array>
#include <optional>
#include <vector>

#include "geometry/math_types.h"

class vtkRenderWindow;
class vtkRenderer;

namespace pixolt {

class CDepthSnapshot {
 public:
  // How far around the pixel the pick looks for geometry (square rings).
  static constexpr int kMaxPickRadius = 6;

  // Reads the whole window's depth buffer and the active camera's composite projection for the
  // renderer's aspect. Nothing happens without a window; a window of no pixels empties the snapshot.
  void Update(vtkRenderWindow* window, vtkRenderer* renderer);
  // Sets the snapshot directly: depth rows from the bottom, 1.0 where nothing was drawn;
  // worldToView row by row (world to normalised view coordinates, z -1 near .. 1 far).
  void Set(int width, int height, std::vector<float> depth, const std::array<double, 16>& worldToView);
  // Marks a pixel rectangle (columns x0..x1-1, rows y0..y1-1 from the bottom) as empty, for parts
  // of the window drawn by other renderers (the axes marker).
  void ClearRect(int x0, int y0, int x1, int y1);

  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  int Count() const { return static_cast<int>(m_depth.size()); }
  // True once a world-to-view transform was taken.
  bool HasTransform() const { return m_bHasTransform; }

  // x, y in window pixels with the origin top-left. The point under the pixel, else the first
  // drawn pixel of the rings 1..6 around it (rows ascending, then columns ascending).
  std::optional<geometry::Point3> PickWorldPoint(int x, int y) const;
  // True when something was drawn at the pixel (x, y from the top-left).
  bool IsDrawn(int x, int y) const;
  // Normalised view coordinates to world coordinates through the inverse transform.
  geometry::Point3 ViewToWorld(const geometry::Point3& view) const;
  geometry::Point3 WorldToView(const geometry::Point3& world) const;

 private:
  geometry::Point3 PixelToWorld(int column, int row, float depth) const;

  int m_nWidth = 0;
  int m_nHeight = 0;
  std::vector<float> m_depth;
  bool m_bHasTransform = false;
  Eigen::Matrix4d m_worldToView = Eigen::Matrix4d::Identity();
  Eigen::Matrix4d m_viewToWorld = Eigen::Matrix4d::Identity();
};

}  // namespace pixolt
