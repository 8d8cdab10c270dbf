/*
 * Evaluates the ground height point by point from the model's fields alone, summing a tilt, noise
 * layers with their own seed offsets and pebble domes before one border window scales them.
 */
#include "synth/terrain.h"

#include <algorithm>
#include <cmath>

#include "synth/noise.h"

namespace pixolt {

namespace synth {

double TerrainModel::Height(double x, double y) const {
  // Smooth window: 1 inside, 0 at the border of the extent.
  const double dx = std::min(x - minX, maxX - x), dy = std::min(y - minY, maxY - y);
  // Outside the extent the distance is negative and clamps to 0. With fade 10, a point 2.5 inside
  // gives edge 0.25 and window about 0.16.
  const double edge = std::clamp(std::min(dx, dy) / std::max(fade, 1e-6), 0.0, 1.0);
  const double window = edge * edge * (3.0 - 2.0 * edge);
  if (window <= 0.0) return baseZ;
  const double cx = 0.5 * (minX + maxX), cy = 0.5 * (minY + maxY);
  double h = slopeX * (x - cx) + slopeY * (y - cy);
  if (hillAmplitude > 0.0) h += hillAmplitude * Fbm(x, y, seed, hillWavelength, 3, 0.0, 0.45);
  if (bumpAmplitude > 0.0) h += bumpAmplitude * Fbm(x, y, seed + 7u, bumpWavelength, 4, 0.0, 0.5);
  if (pebbleHeight > 0.0 && pebbleCell > 0.0) {
    const Cell c = CellNoise(x, y, pebbleCell, seed + 13u);
    const float radius = 0.25f + 0.2f * IdUnit(c.id, 5u);
    if (c.distance < radius && IdUnit(c.id, 7u) < 0.35f) {
      // The dome factor is 1 at the centre, 0.8 at r = 0.6 and 0 at the rim, so no step forms.
      const double r = c.distance / radius;
      h += pebbleHeight * (0.5 + IdUnit(c.id, 6u)) * std::sqrt(std::max(0.0, 1.0 - r * r));
    }
  }
  return baseZ + window * h;
}

}  // namespace synth

}  // namespace pixolt
