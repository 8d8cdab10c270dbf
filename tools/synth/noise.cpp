/*
 * Turns coordinates and a seed into repeatable noise, with no state beyond a constant table of
 * octave frames. A hash of the integer cell picks a lattice gradient or places a feature point;
 * GradientNoise blends the gradients at the cell's corners, and Fbm sums rotated, shifted and ever
 * finer copies weighted by DetailWeight. CellNoise and NearestFeature search the 3 x 3 cells
 * around the query and return the winning hash as an id, from which IdUnit can draw further
 * values.
 */
#include "synth/noise.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pixolt {

namespace synth {

namespace {

// The casts keep the low 32 bits of each coordinate, so negative cells hash like positive ones,
// and unsigned overflow simply wraps.
inline std::uint32_t LatticeHash(std::int64_t x, std::int64_t y, std::uint32_t seed) {
  // Two multiplies and two shifts: enough mixing for lattice gradients and cell jitter.
  std::uint32_t h =
      (std::uint32_t(x) * 0x8da6b343u) ^ (std::uint32_t(y) * 0xd8163841u) ^ (seed * 0xcb1ab31fu);
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// Folds z into the seed of the 2D hash. The added constant keeps the layer z = 0 from repeating
// the 2D noise of the same seed.
inline std::uint32_t LatticeHash(std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t seed) {
  return LatticeHash(x, y, seed ^ (std::uint32_t(z) * 0x27d4eb2fu + 0x165667b1u));
}

// 6t^5 - 15t^4 + 10t^3 runs from 0 to 1 with zero first and second derivatives at both ends, so
// neighbouring cells join without a visible crease.
inline float Fade(float t) {
  return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

// 16 unit directions.
constexpr float kGrad2[16][2] = {
    {1.0f, 0.0f},  {0.92388f, 0.38268f},   {0.70711f, 0.70711f},   {0.38268f, 0.92388f},
    {0.0f, 1.0f},  {-0.38268f, 0.92388f},  {-0.70711f, 0.70711f},  {-0.92388f, 0.38268f},
    {-1.0f, 0.0f}, {-0.92388f, -0.38268f}, {-0.70711f, -0.70711f}, {-0.38268f, -0.92388f},
    {0.0f, -1.0f}, {0.38268f, -0.92388f},  {0.70711f, -0.70711f},  {0.92388f, -0.38268f}};

// The twelve edge directions of a cube, four of them repeated to fill 16 rows, so that a mask of
// the low four hash bits is a valid index.
constexpr float kGrad3[16][3] = {{1, 1, 0},  {-1, 1, 0},  {1, -1, 0}, {-1, -1, 0}, {1, 0, 1},  {-1, 0, 1},
                                 {1, 0, -1}, {-1, 0, -1}, {0, 1, 1},  {0, -1, 1},  {0, 1, -1}, {0, -1, -1},
                                 {1, 1, 0},  {-1, 1, 0},  {0, -1, 1}, {0, -1, -1}};

inline float Dot2(std::uint32_t h, float x, float y) {
  const float* g = kGrad2[h & 15u];
  return g[0] * x + g[1] * y;
}

inline float Dot3(std::uint32_t h, float x, float y, float z) {
  const float* g = kGrad3[h & 15u];
  return g[0] * x + g[1] * y + g[2] * z;
}

inline float Lerp(float a, float b, float t) {
  return a + (b - a) * t;
}

// Per-octave rotation and shift, so octaves do not line up with each other or the axes.
struct OctaveFrame {
  float c, s, dx, dy;
};
// Fbm clamps its octave count to this, which keeps frames[i] inside the table.
constexpr int kMaxOctaves = 16;
// The table is filled once, on the first call; C++ guards the initialisation of a local static
// between threads. Without the shifts the origin would be a lattice point of every octave, and Fbm
// would be zero there.
const OctaveFrame* OctaveFrames() {
  static const auto frames = [] {
    std::array<OctaveFrame, kMaxOctaves> f{};
    for (int i = 0; i < kMaxOctaves; ++i) {
      const double a = 0.61 + 1.37 * i;
      f[i] = {float(std::cos(a)), float(std::sin(a)), float(17.31 * (i + 1)), float(-9.73 * (i + 1))};
    }
    return f;
  }();
  return frames.data();
}

}  // namespace

float GradientNoise(double x, double y, std::uint32_t seed) {
  // floor rather than a cast, which would round negatives towards zero: x = -0.25 must give cell
  // -1 and tx = 0.75. The fraction is taken in double, before the narrowing to float, to keep its
  // digits far from the origin.
  const double fx = std::floor(x), fy = std::floor(y);
  const std::int64_t ix = std::int64_t(fx), iy = std::int64_t(fy);
  const float tx = float(x - fx), ty = float(y - fy);
  const float n00 = Dot2(LatticeHash(ix, iy, seed), tx, ty);
  const float n10 = Dot2(LatticeHash(ix + 1, iy, seed), tx - 1.0f, ty);
  const float n01 = Dot2(LatticeHash(ix, iy + 1, seed), tx, ty - 1.0f);
  const float n11 = Dot2(LatticeHash(ix + 1, iy + 1, seed), tx - 1.0f, ty - 1.0f);
  const float u = Fade(tx), v = Fade(ty);
  // At the cell's centre a corner contributes at most 0.7071, so the factor 1.4 brings the peak
  // there to 0.99.
  return 1.4f * Lerp(Lerp(n00, n10, u), Lerp(n01, n11, u), v);
}

float GradientNoise(double x, double y, double z, std::uint32_t seed) {
  const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  const std::int64_t ix = std::int64_t(fx), iy = std::int64_t(fy), iz = std::int64_t(fz);
  const float tx = float(x - fx), ty = float(y - fy), tz = float(z - fz);
  const float u = Fade(tx), v = Fade(ty), w = Fade(tz);
  float c[2];
  // One bilinear blend in each of the two z layers around the point; w then blends the layers.
  for (int k = 0; k < 2; ++k) {
    const float dz = tz - float(k);
    const float n00 = Dot3(LatticeHash(ix, iy, iz + k, seed), tx, ty, dz);
    const float n10 = Dot3(LatticeHash(ix + 1, iy, iz + k, seed), tx - 1.0f, ty, dz);
    const float n01 = Dot3(LatticeHash(ix, iy + 1, iz + k, seed), tx, ty - 1.0f, dz);
    const float n11 = Dot3(LatticeHash(ix + 1, iy + 1, iz + k, seed), tx - 1.0f, ty - 1.0f, dz);
    c[k] = Lerp(Lerp(n00, n10, u), Lerp(n01, n11, u), v);
  }
  return 1.1f * Lerp(c[0], c[1], w);
}

float DetailWeight(double wavelength, double footprint) {
  // Fully present above 4 footprints, gone below 2: the usual band of a pre-filtered texture.
  const double r = wavelength / std::max(footprint, 1e-9);
  // A wavelength of 0.03 at a footprint of 0.01 gives r = 3 and weight 0.5. The floor of 1e-9
  // above avoids a division by a zero footprint.
  return float(std::clamp((r - 2.0) * 0.5, 0.0, 1.0));
}

float Fbm(double x, double y, std::uint32_t seed, double wavelength, int octaves, double footprint,
          double gain) {
  octaves = std::min(octaves, kMaxOctaves);
  const OctaveFrame* frames = OctaveFrames();
  double sum = 0.0, norm = 0.0, amp = 1.0, lambda = wavelength;
  for (int i = 0; i < octaves; ++i) {
    // Counted even when the octave is skipped. With gain 0.5 and three octaves the divisor stays
    // 1.75 though the finest has faded, so the coarse part does not grow. At least one octave is
    // needed, or the divisor would be 0.
    norm += amp;
    const float w = DetailWeight(lambda, footprint);
    if (w > 0.0f) {
      const double sx = x / lambda, sy = y / lambda;
      const OctaveFrame& f = frames[i];
      sum += amp * w * GradientNoise(f.c * sx - f.s * sy + f.dx, f.s * sx + f.c * sy + f.dy, seed + 101u * i);
    }
    amp *= gain;
    lambda *= 0.5;
  }
  return float(sum / norm);
}

float Fbm(double x, double y, double z, std::uint32_t seed, double wavelength, int octaves, double footprint,
          double gain) {
  octaves = std::min(octaves, kMaxOctaves);
  const OctaveFrame* frames = OctaveFrames();
  double sum = 0.0, norm = 0.0, amp = 1.0, lambda = wavelength;
  for (int i = 0; i < octaves; ++i) {
    norm += amp;
    const float w = DetailWeight(lambda, footprint);
    if (w > 0.0f) {
      // Only x and y are rotated per octave; z is scaled and shifted.
      const double sx = x / lambda, sy = y / lambda, sz = z / lambda;
      const OctaveFrame& f = frames[i];
      sum +=
          amp * w *
          GradientNoise(f.c * sx - f.s * sy + f.dx, f.s * sx + f.c * sy + f.dy, sz + f.dx, seed + 101u * i);
    }
    amp *= gain;
    lambda *= 0.5;
  }
  return float(sum / norm);
}

Cell CellNoise(double x, double y, double size, std::uint32_t seed) {
  const double sx = x / size, sy = y / size;
  const double fx = std::floor(sx), fy = std::floor(sy);
  const std::int64_t ix = std::int64_t(fx), iy = std::int64_t(fy);
  const float tx = float(sx - fx), ty = float(sy - fy);
  float best = 1e9f, bestX = 0.0f, bestY = 0.0f;
  std::uint32_t bestId = 0;
  // A feature point may sit anywhere in its cell, so the nearest one can belong to a neighbour.
  // Squared distances are compared and the root is taken once, at the end.
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const std::uint32_t h = LatticeHash(ix + dx, iy + dy, seed);
      // The feature point's offset from two halves of the hash.
      const float px = float(dx) + float(h & 0xffffu) * (1.0f / 65536.0f);
      const float py = float(dy) + float(h >> 16) * (1.0f / 65536.0f);
      const float ox = tx - px, oy = ty - py;
      const float d2 = ox * ox + oy * oy;
      if (d2 < best) {
        best = d2;
        bestId = h;
        bestX = ox;
        bestY = oy;
      }
    }
  }
  return {std::sqrt(best), bestId, bestX, bestY};
}

// Same cells and feature points as CellNoise for equal size and seed. A reach of at most 1 is
// fully covered, since points two cells away are at least 1 away.
Cell NearestFeature(double x, double y, double size, std::uint32_t seed, float reach, float coverage,
                    std::uint32_t salt) {
  const double sx = x / size, sy = y / size;
  const double fx = std::floor(sx), fy = std::floor(sy);
  const std::int64_t ix = std::int64_t(fx), iy = std::int64_t(fy);
  const float tx = float(sx - fx), ty = float(sy - fy);
  // Returned unchanged when nothing is found: reach + 1 is the sign of a miss. A point at exactly
  // reach does not count either.
  Cell best{reach + 1.0f, 0u, 0.0f, 0.0f};
  float best2 = reach * reach;
  for (int dy = -1; dy <= 1; ++dy) {
    // A neighbour's feature lies at least this far away along the axis.
    if ((dy < 0 && ty >= reach) || (dy > 0 && 1.0f - ty >= reach)) continue;
    for (int dx = -1; dx <= 1; ++dx) {
      // With reach 0.3, tx = 0.2 and ty = 0.5, both neighbouring rows and the right column drop
      // out, leaving two of the nine cells to hash.
      if ((dx < 0 && tx >= reach) || (dx > 0 && 1.0f - tx >= reach)) continue;
      const std::uint32_t h = LatticeHash(ix + dx, iy + dy, seed);
      // Depends on the cell's hash and the salt alone, so a cell keeps its answer for every query
      // around it, and another salt changes which cells count without moving their points.
      if (IdUnit(h, salt) > coverage) continue;
      const float ox = tx - (float(dx) + float(h & 0xffffu) * (1.0f / 65536.0f));
      const float oy = ty - (float(dy) + float(h >> 16) * (1.0f / 65536.0f));
      const float d2 = ox * ox + oy * oy;
      if (d2 < best2) {
        best2 = d2;
        best = {std::sqrt(d2), h, ox, oy};
      }
    }
  }
  return best;
}

}  // namespace synth

}  // namespace pixolt
