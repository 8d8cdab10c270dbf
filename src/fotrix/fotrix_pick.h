#pragma once
// Picking in a Fotrix model: the 3D point seen at a pixel of its photograph. The model's points
// are projected once into the photograph; a pick takes the nearest projected points around the
// pixel, keeps the front-most surface among them and places the answer on the pixel's own
// viewing ray at their interpolated depth, so that it is as exact as the grid of points allows.

#include <optional>
#include <vector>

#include "fotrix/fotrix_model.h"
#include "geometry/math_types.h"

namespace pixolt {

namespace fotrix {

struct ProjectedPoint {
  geometry::Point2 pixel;  // x right, y down
  double depth = 0.0;      // along the camera's axis
  int index = 0;           // into the model's points
};

class CFotrixPicker {
 public:
  // Keeps a reference to the model, which must outlive the picker.
  explicit CFotrixPicker(const FotrixModel& model);

  // The picked point in the local frame; nullopt when no model point projects within
  // `maxRadius` pixels of the pixel.
  std::optional<geometry::Point3> Pick(const geometry::Point2& pixel, double maxRadius = 64.0) const;
  // The same in block coordinates (origin added).
  std::optional<geometry::Point3> PickBlock(const geometry::Point2& pixel, double maxRadius = 64.0) const;

  // Every point in front of the camera and inside the raster.
  const std::vector<ProjectedPoint>& Projected() const { return m_projected; }

 private:
  void Near(const geometry::Point2& pixel, double radius, std::vector<const ProjectedPoint*>& out) const;

  const FotrixModel& m_model;
  std::vector<ProjectedPoint> m_projected;
  // Buckets of m_cell x m_cell pixels, row by row, holding indices into m_projected.
  int m_cell = 16;
  int m_cols = 0, m_rows = 0;
  std::vector<std::vector<int>> m_buckets;
};

}  // namespace fotrix

}  // namespace pixolt
