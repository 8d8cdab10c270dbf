#include "synth/texture.h"

#include <algorithm>
#include <cmath>

#include "synth/noise.h"

namespace pixolt {

namespace synth {

namespace {

using Colour = Eigen::Vector3f;

inline float Smoothstep(float a, float b, float x) {
  const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

inline Colour Mix(const Colour& a, const Colour& b, float t) {
  return a + (b - a) * t;
}

// A shade of `base` for one small shape: mostly brighter or darker, slightly warmer or cooler.
inline Colour Hue(std::uint32_t id, const Colour& base, float spread) {
  const float bright = 1.0f + spread * (IdUnit(id, 11u) - 0.5f) * 1.4f;
  const float warm = 0.12f * spread * (IdUnit(id, 12u) - 0.5f);
  return Colour(base.x() * (bright + warm), base.y() * bright, base.z() * (bright - warm));
}

// Scattered roundish shapes of one cell size: pebbles, leaves, spots. Blends `colour` into
// `base` where a shape lies (a fraction `coverage` of the cells has one).
void Scatter(Colour& base, double x, double y, double cell, std::uint32_t seed, float coverage,
             const Colour& colour, float spread, double footprint) {
  const float w = DetailWeight(cell, footprint);
  if (w <= 0.0f) return;
  // Shapes reach 0.4 cell, 0.55 with their irregular outline, plus the blur of the edge.
  const float edge = float(std::max(footprint / cell, 0.02));
  const Cell c = NearestFeature(x, y, cell, seed, 0.55f + edge, coverage, 3u);
  if (c.distance > 0.55f + edge) return;
  const float radius = 0.18f + 0.22f * IdUnit(c.id, 4u);
  // Slightly irregular outline.
  const float r = c.distance * (1.0f + 0.25f * GradientNoise(c.offsetX * 3.0 + IdUnit(c.id, 7u) * 50.0,
                                                             c.offsetY * 3.0, seed + 1u));
  const float inside = 1.0f - Smoothstep(radius - edge, radius + edge, r);
  if (inside <= 0.0f) return;
  // Darker rim, lighter top: reads as a small rounded object.
  const float shade = 0.75f + 0.35f * (1.0f - r / radius);
  base = Mix(base, Hue(c.id, colour, spread) * shade, inside * w);
}

Colour Ground(const Surface& s, double x, double y, double fp) {
  const std::uint32_t seed = s.seed;
  const float lush = Fbm(x, y, seed, 40.0, 2, fp);
  const float dry = Fbm(x, y, seed + 1u, 15.0, 2, fp);
  const float pathNoise = std::abs(Fbm(x, y, seed + 2u, 70.0, 2, fp, 0.4));
  const Colour grass(0.10f, 0.20f, 0.045f), dryGrass(0.33f, 0.30f, 0.14f), soil(0.28f, 0.20f, 0.12f),
      gravel(0.42f, 0.40f, 0.36f);
  Colour c = Mix(grass, dryGrass, Smoothstep(-0.1f, 0.35f, dry));
  c = Mix(c, soil, Smoothstep(0.15f, 0.45f, lush));
  const float path = 1.0f - Smoothstep(0.025f, 0.04f, pathNoise);
  c = Mix(c, gravel, path);
  // Brightness and hue variation at every scale down to the footprint: broad patches, then a
  // rough grain of nearly equal strength at every finer octave, as grass and grit look.
  const float detail = Fbm(x, y, seed + 3u, 2.5, 3, fp, 0.6);
  const float hue = Fbm(x, y, seed + 4u, 1.1, 2, fp);
  const float grain = Fbm(x, y, seed + 5u, 0.4, 11, fp, 0.85);
  c = c.cwiseProduct(Colour(1.0f + 0.12f * hue, 1.0f - 0.10f * hue, 1.0f + 0.06f * hue)) *
      (1.0f + 0.45f * detail + 1.4f * grain);
  // Small shapes: stones, pebbles, flowers and grit.
  Scatter(c, x, y, 0.9, seed + 6u, 0.10f, Colour(0.40f, 0.38f, 0.35f), 0.5f, fp);
  Scatter(c, x, y, 0.16, seed + 7u, 0.15f + 0.5f * path, Colour(0.46f, 0.43f, 0.39f), 0.6f, fp);
  Scatter(c, x, y, 0.35, seed + 8u, 0.025f * (1.0f - path), Colour(0.75f, 0.66f, 0.18f), 0.4f, fp);
  Scatter(c, x, y, 0.07, seed + 10u, 0.25f, Colour(0.20f, 0.16f, 0.11f), 0.8f, fp);
  Scatter(c, x, y, 0.035, seed + 9u, 0.3f, Colour(0.26f, 0.24f, 0.20f), 0.7f, fp);
  Scatter(c, x, y, 0.015, seed + 11u, 0.3f, Colour(0.30f, 0.27f, 0.22f), 0.8f, fp);
  return c;
}

Colour Plaster(const Surface& s, double u, double v, double fp) {
  const float broad = Fbm(u, v, s.seed, 6.0, 4, fp);
  const float fine = Fbm(u, v, s.seed + 1u, 0.6, 10, fp, 0.8);
  // Rain streaks: stretched noise, darker.
  const float streak = std::max(0.0f, Fbm(u * 4.0, v * 0.5, s.seed + 2u, 2.0, 4, fp));
  Colour c = s.tint * (1.0f + 0.18f * broad + 0.35f * fine - 0.35f * streak);
  Scatter(c, u, v, 0.5, s.seed + 3u, 0.04f, s.tint * 0.8f, 0.3f, fp);
  Scatter(c, u, v, 0.04, s.seed + 4u, 0.3f, s.tint * 0.85f, 0.4f, fp);
  return c;
}

Colour Glass(const Surface& s, double u, double v, double fp) {
  // Dark with soft reflections.
  const float r = Fbm(u * 0.7, v, s.seed + 5u, 1.5, 4, fp);
  return Colour(0.05f, 0.07f, 0.09f) * (1.0f + 1.2f * std::max(0.0f, r)) + Colour(0.02f, 0.02f, 0.02f);
}

// A window of a building front: what is behind the glass differs from window to window (blinds
// at some height, curtains, lamps, reflections), as in any lived-in building; it keeps rows of
// equal windows from looking alike to a feature matcher.
Colour Window(const Surface& s, const FacadeDesign& f, double u, double v, double fp) {
  const std::int64_t bay = std::int64_t(std::floor(u / f.bay)),
                     floor = std::int64_t(std::floor(v / f.storey));
  const std::uint32_t id = std::uint32_t(bay * 92821 + floor * 68917) * 0x9e3779b9u ^ s.seed;
  // Position within the glass, 0..1 from the left and from the top.
  const double su = u - bay * f.bay, sv = v - floor * f.storey;
  const double w0 = 0.5 * (f.bay - f.windowWidth), top = f.sill + f.windowHeight;
  const float x = float((su - w0) / f.windowWidth), y = float((top - sv) / f.windowHeight);
  // Reflection of sky and the street: a tilted gradient and clouds, different per window.
  const float tilt = IdUnit(id, 1u) - 0.5f;
  const float sky = std::clamp(0.5f + tilt * (x - 0.5f) - 0.6f * (y - 0.3f), 0.0f, 1.0f);
  Colour c = Mix(Colour(0.04f, 0.05f, 0.06f), Colour(0.30f, 0.36f, 0.45f), 0.6f * sky * IdUnit(id, 2u));
  c *= 1.0f + 0.8f * std::max(0.0f, Fbm(u * 0.7 + 31.0 * IdUnit(id, 3u), v, s.seed + 5u, 0.8, 4, fp));
  // Curtains at the sides, with folds.
  if (IdUnit(id, 4u) < 0.7f) {
    const float width = 0.12f + 0.25f * IdUnit(id, 5u);
    if (x < width || x > 1.0f - width) {
      static const Colour kCurtains[] = {{0.70f, 0.66f, 0.58f},
                                         {0.45f, 0.12f, 0.10f},
                                         {0.20f, 0.28f, 0.40f},
                                         {0.55f, 0.50f, 0.25f},
                                         {0.80f, 0.80f, 0.78f}};
      const Colour cloth = kCurtains[std::uint32_t(IdUnit(id, 6u) * 5.0f) % 5];
      const float folds = 0.75f + 0.25f * std::sin(float(su * (40.0 + 30.0 * IdUnit(id, 7u))));
      return cloth * (DetailWeight(0.1, fp) > 0.0f ? folds : 0.75f) * 0.8f;
    }
  }
  // A blind drawn down to some height, with slats.
  const float blind = IdUnit(id, 8u) < 0.8f ? 0.8f * IdUnit(id, 9u) : 0.0f;
  if (y < blind) {
    const Colour tone = IdUnit(id, 10u) < 0.5f ? Colour(0.75f, 0.72f, 0.65f) : Colour(0.45f, 0.45f, 0.47f);
    const float slat = DetailWeight(0.04, fp) * (std::fmod(float(sv) * 25.0f, 1.0f) < 0.2f ? 0.7f : 1.0f);
    return tone * (slat > 0.0f ? slat : 0.9f);
  }
  // Now and then a lamp or a plant behind the glass.
  Scatter(c, su, sv, 0.5, id, 0.15f, Colour(0.30f, 0.26f, 0.18f), 0.8f, fp);
  return c;
}

Colour Stone(std::uint32_t seed, const Colour& tint, double u, double v, double fp) {
  const float broad = Fbm(u, v, seed, 2.0, 12, fp, 0.75);
  Colour c = tint * (1.0f + 0.45f * broad);
  Scatter(c, u, v, 0.05, seed + 1u, 0.4f, tint * 0.75f, 0.4f, fp);
  return c;
}

Colour Wall(const Surface& s, double u, double v, double fp) {
  if (s.windows && v > 0.3) {
    const double bay = 3.0, storey = 3.0;
    const double su = std::fmod(std::fmod(u, bay) + bay, bay), sv = std::fmod(v, storey);
    const double w0 = 0.9, w1 = 2.1, h0 = 0.9, h1 = 2.3;
    if (su > w0 && su < w1 && sv > h0 && sv < h1) {
      const double f = 0.07;
      if (su < w0 + f || su > w1 - f || sv < h0 + f || sv > h1 - f) return Colour(0.75f, 0.75f, 0.72f);
      return Glass(s, u, v, fp);
    }
  }
  return Plaster(s, u, v, fp);
}

Colour Roof(const Surface& s, double u, double v, double fp) {
  // Tiles in courses along v, each course shifted; every tile its own shade.
  const double tileW = 0.3, tileH = 0.35;
  const double row = std::floor(v / tileH);
  const double shift = std::fmod(row, 2.0) * 0.5 * tileW;
  const double col = std::floor((u + shift) / tileW);
  const std::uint32_t id = std::uint32_t(std::int64_t(row) * 7919 + std::int64_t(col) * 104729) ^ s.seed;
  Colour c = s.tint * (0.8f + 0.4f * IdUnit(id, 1u));
  const double fu = (u + shift) / tileW - col, fv = v / tileH - row;
  const float gap = DetailWeight(0.05, fp);
  if ((fu < 0.06 || fv < 0.1) && gap > 0.0f) c *= 1.0f - 0.5f * gap;
  const float moss = Smoothstep(0.2f, 0.5f, Fbm(u, v, s.seed + 1u, 5.0, 5, fp));
  c = Mix(c, Colour(0.15f, 0.18f, 0.08f), 0.7f * moss);
  c *= 1.0f + 0.15f * Fbm(u, v, s.seed + 2u, 1.0, 6, fp);
  return c;
}

Colour FlatRoof(const Surface& s, double u, double v, double fp) {
  Colour c = s.tint * (1.0f + 0.25f * Fbm(u, v, s.seed, 4.0, 10, fp, 0.6));
  const float stain = Smoothstep(0.1f, 0.4f, Fbm(u, v, s.seed + 1u, 3.0, 4, fp));
  c = Mix(c, c * 0.5f, stain);
  Scatter(c, u, v, 1.5, s.seed + 2u, 0.15f, Colour(0.25f, 0.25f, 0.27f), 0.3f, fp);
  Scatter(c, u, v, 0.04, s.seed + 3u, 0.5f, s.tint * 1.2f, 0.4f, fp);
  return c;
}

Colour FacadeColour(const Scene& scene, const Surface& s, double u, double v, double fp) {
  const FacadeDesign& f = *scene.facade;
  switch (f.ZoneAt(u, v)) {
    case FacadeDesign::Zone::Glass:
      return Window(s, f, u, v, fp);
    case FacadeDesign::Zone::Frame: {
      // Frames replaced at different times: white, cream, brown or grey, each with its dirt.
      const std::int64_t bay = std::int64_t(std::floor(u / f.bay)),
                         floor = std::int64_t(std::floor(v / f.storey));
      const std::uint32_t id = std::uint32_t(bay * 92821 + floor * 68917) * 0x9e3779b9u ^ s.seed;
      static const Colour kFrames[] = {
          {0.66f, 0.65f, 0.62f}, {0.60f, 0.55f, 0.45f}, {0.30f, 0.20f, 0.13f}, {0.35f, 0.36f, 0.37f}};
      const Colour frame = kFrames[std::uint32_t(IdUnit(id, 20u) * 4.0f) % 4];
      return frame * (1.0f + 0.25f * Fbm(u, v, s.seed + 9u + id, 0.3, 6, fp, 0.7));
    }
    case FacadeDesign::Zone::Ledge:
    case FacadeDesign::Zone::Pilaster:
      return Stone(s.seed + 20u, Colour(0.58f, 0.54f, 0.46f), u, v, fp);
    case FacadeDesign::Zone::Plinth: {
      // Ashlar blocks with their own shades.
      const double bw = 0.6, bh = 0.35;
      const double row = std::floor(v / bh), col = std::floor((u + std::fmod(row, 2.0) * 0.3) / bw);
      const std::uint32_t id = std::uint32_t(std::int64_t(row) * 7919 + std::int64_t(col) * 104729) ^ s.seed;
      Colour c = Stone(s.seed + 30u, Colour(0.40f, 0.39f, 0.37f), u, v, fp) * (0.8f + 0.4f * IdUnit(id, 3u));
      const double fu = (u + std::fmod(row, 2.0) * 0.3) / bw - col, fv = v / bh - row;
      if ((fu < 0.03 || fv < 0.05) && DetailWeight(0.03, fp) > 0.0f) c *= 0.6f;
      return c;
    }
    case FacadeDesign::Zone::Plaster:
      break;
  }
  // Each bay weathered in its own way.
  const std::uint32_t bay = std::uint32_t(std::int64_t(std::floor(u / f.bay)) * 7349) ^ s.seed;
  Colour c = Plaster(s, u, v, fp) * (0.9f + 0.2f * IdUnit(bay, 1u));
  Scatter(c, u + 17.0 * IdUnit(bay, 2u), v, 0.25, s.seed + 40u, 0.04f, Colour(0.45f, 0.40f, 0.32f), 0.6f, fp);
  return c;
}

Colour ObjectStone(const Surface& s, const Eigen::Vector3d& p, double fp) {
  // Veined, grainy stone in 3D so that the object has no seams.
  const float warp = Fbm(p.x(), p.y(), p.z(), s.seed, 0.8, 4, fp);
  const float vein = std::abs(std::sin(float(p.z() * 6.0 + p.x() * 2.0) + 5.0f * warp));
  Colour c = s.tint * (0.8f + 0.5f * Fbm(p.x(), p.y(), p.z(), s.seed + 1u, 0.5, 5, fp, 0.65));
  c = Mix(c, Colour(0.12f, 0.10f, 0.09f), (1.0f - Smoothstep(0.0f, 0.12f, vein)) * DetailWeight(0.1, fp));
  const float grain = Fbm(p.x(), p.y(), p.z(), s.seed + 2u, 0.06, 6, fp, 0.85);
  const float tone = Fbm(p.x(), p.y(), p.z(), s.seed + 3u, 0.2, 3, fp);
  c = c.cwiseProduct(Colour(1.0f + 0.15f * tone, 1.0f, 1.0f - 0.15f * tone)) * (1.0f + 0.9f * grain);
  return c;
}

Colour Vehicle(const Surface& s, double u, double v, double fp) {
  Colour c = s.tint * (1.0f + 0.08f * Fbm(u, v, s.seed, 1.0, 5, fp));
  const float dirt = Smoothstep(0.2f, 0.6f, Fbm(u, v, s.seed + 1u, 0.8, 5, fp));
  return Mix(c, Colour(0.25f, 0.22f, 0.18f), 0.5f * dirt);
}

}  // namespace

float TargetAlbedo(const Scene& scene, const Surface& surface, const Eigen::Vector3d& p) {
  if (!surface.targets) return -1.0f;
  for (const Target& t : scene.targets) {
    const Eigen::Vector3d d = p - t.centre;
    const double half = 0.5 * t.size;
    if (std::abs(d.dot(t.n)) > t.size) continue;
    const double a = d.dot(t.u), b = d.dot(t.v);
    if (std::abs(a) >= half || std::abs(b) >= half) continue;
    return ((a >= 0.0) == (b >= 0.0)) ? 0.85f : 0.03f;
  }
  return -1.0f;
}

Eigen::Vector3f Albedo(const Scene& scene, const SceneHit& hit, double footprint) {
  const Surface& s = scene.surfaces[hit.surface];
  const float target = TargetAlbedo(scene, s, hit.point);
  if (target >= 0.0f) return Colour::Constant(target);
  const Eigen::Vector3d rel = hit.point - s.origin;
  const double u = rel.dot(s.u), v = rel.dot(s.v);
  Colour c = s.tint;
  switch (s.material) {
    case Material::Ground:
      c = Ground(s, hit.point.x(), hit.point.y(), footprint);
      break;
    case Material::Wall:
      c = Wall(s, u, v, footprint);
      break;
    case Material::Roof:
      c = Roof(s, u, v, footprint);
      break;
    case Material::FlatRoof:
      c = FlatRoof(s, u, v, footprint);
      break;
    case Material::Facade:
      c = scene.facade ? FacadeColour(scene, s, u, v, footprint) : Plaster(s, u, v, footprint);
      break;
    case Material::Stone:
      c = ObjectStone(s, hit.point, footprint);
      break;
    case Material::Concrete:
      c = Stone(s.seed, s.tint, u, v, footprint);
      break;
    case Material::Vehicle:
      c = Vehicle(s, u, v, footprint);
      break;
  }
  return c.cwiseMax(0.0f).cwiseMin(1.0f);
}

}  // namespace synth

}  // namespace pixolt
