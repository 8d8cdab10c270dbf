#pragma once
// Procedural noise for the scene's textures and relief: gradient noise in 2D and 3D, fractal sums
// that leave out the octaves finer than the sampling footprint (so textures are pre-filtered and
// do not alias), and cellular noise for small shapes such as pebbles and stains.

#include <cstdint>

namespace pixolt {

namespace synth {

// Gradient noise, roughly in [-1, 1], zero at lattice points, period-free.
float GradientNoise(double x, double y, std::uint32_t seed);
float GradientNoise(double x, double y, double z, std::uint32_t seed);

// Fractal sum of `octaves` octaves starting at `wavelength` (metres), halving each time.
// Octaves whose wavelength is below about 3 footprints fade out; the result keeps the scale of
// the full sum, so coarse structure looks the same at every distance. Roughly in [-1, 1].
float Fbm(double x, double y, std::uint32_t seed, double wavelength, int octaves, double footprint,
          double gain = 0.5);
float Fbm(double x, double y, double z, std::uint32_t seed, double wavelength, int octaves, double footprint,
          double gain = 0.5);

// Weight in [0, 1] of detail of the given wavelength seen with the given footprint.
float DetailWeight(double wavelength, double footprint);

struct Cell {
  float distance;          // to the nearest feature point, in cell sizes
  std::uint32_t id;        // hash of that feature's cell
  float offsetX, offsetY;  // from that feature point to the query, in cell sizes
};
// Cellular noise with one jittered feature point per cell of side `size`.
Cell CellNoise(double x, double y, double size, std::uint32_t seed);

// The nearest feature point within `reach` cell sizes among the cells that carry one, a fraction
// `coverage` of all (decided by IdUnit(id, salt)); distance > reach when there is none. Cheaper
// than CellNoise for sparse shapes: cells too far away are never hashed.
Cell NearestFeature(double x, double y, double size, std::uint32_t seed, float reach, float coverage,
                    std::uint32_t salt);

// [0, 1) from an id.
inline float IdUnit(std::uint32_t id, std::uint32_t salt) {
  std::uint32_t h = id ^ (salt * 0x9e3779b9u);
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return float(h >> 8) * (1.0f / 16777216.0f);
}

}  // namespace synth

}  // namespace pixolt
