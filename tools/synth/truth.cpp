/*
 * Turns true camera orientations into pixels of the distorted photograph. A world point goes
 * through the orientation to an ideal pixel, and the lens then moves that to its distorted place.
 * SeesPoint adds the visibility tests, and ObserveTargets runs it for each target and photograph,
 * listing results target by target.
 */
#include "synth/truth.h"

#include <cmath>

namespace pixolt {

namespace synth {

// The pixel may lie outside the raster, and it stays unchanged on failure.
bool ProjectToPhotograph(const Lens& lens, const COrientation& orientation, const Eigen::Vector3d& point,
                         Eigen::Vector2d& pixel) {
  geometry::Point2 ideal;
  if (!orientation.Pt3dToPix(geometry::Point3(point), ideal)) return false;
  double px, py;
  lens.IdealToPixel(ideal.x(), ideal.y(), px, py);
  pixel = Eigen::Vector2d(px, py);
  return true;
}

bool SeesPoint(const Scene& scene, const Lens& lens, const COrientation& orientation,
               const Eigen::Vector3d& point, const Eigen::Vector3d& normal, Eigen::Vector2d& pixel) {
  const Eigen::Vector3d& centre = orientation.GetN();
  // Only the sign matters, so the normal need not have unit length; an edge-on surface gives 0 and
  // counts as unseen.
  if (normal.dot(centre - point) <= 0.0) return false;
  geometry::Point2 ideal;
  if (!orientation.Pt3dToPix(geometry::Point3(point), ideal)) return false;
  double px, py;
  lens.IdealToPixel(ideal.x(), ideal.y(), px, py);
  // Pixel centres lie at integers, so a 640-pixel width accepts 0 to 639.
  if (px < 0.0 || py < 0.0 || px > lens.Width() - 1.0 || py > lens.Height() - 1.0) return false;
  // Far outside the field of view the distortion polynomial can fold back into the raster: the
  // pixel must lead back to the same ray.
  double ix, iy;
  if (!lens.PixelToIdeal(px, py, ix, iy) || std::hypot(ix - ideal.x(), iy - ideal.y()) > 1e-3) return false;
  if (!scene.Visible(centre, point)) return false;
  pixel = Eigen::Vector2d(px, py);
  return true;
}

std::vector<Observation> ObserveTargets(const Scene& scene, const Lens& lens,
                                        const std::vector<ImageTruth>& images) {
  std::vector<Observation> observations;
  for (const Target& target : scene.targets) {
    for (std::size_t i = 0; i < images.size(); ++i) {
      Eigen::Vector2d pixel;
      if (!SeesPoint(scene, lens, images[i].orientation, target.centre, target.n, pixel)) continue;
      observations.push_back({target.id, int(i), pixel.x(), pixel.y()});
    }
  }
  return observations;
}

}  // namespace synth

}  // namespace pixolt
