/*
 * Builds the synthetic world for one of four layouts and records its figures in the plan.
 * BuildScene settles the target size and hands over to a layout builder, which adds the terrain
 * first, because boxes and houses read ground heights from it, then the objects. Scene::Finish
 * follows once the mesh is complete, and only then are control targets placed, since their
 * positions come from ray casts. One Random runs through all of it, so adding, removing or
 * reordering a draw changes everything generated after it.
 */
#include "synth/scene_builder.h"

#include <algorithm>
#include <cmath>

#include <Eigen/Geometry>

#include "synth/noise.h"

namespace pixolt {

namespace synth {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Geometry is worked out in double and narrowed here when a vertex goes to the mesh.
Vec3f F(const Eigen::Vector3d& p) {
  return p.cast<float>();
}

// Takes the upper half of one 64-bit draw; each call advances the shared sequence by one step.
std::uint32_t NextSeed(Random& random) {
  return std::uint32_t(random.Next() >> 32);
}

// Grid cells for a surface: no more than the photographs can resolve, so small test renders
// build small scenes.
double CellBudget(const Options& o, double most) {
  // At 640 x 480 this gives 92160 cells, while 240 x 180 would give 12960 and is raised to 20000.
  // `most` caps large images. Starting with 0.3 keeps the product in floating point, so big image
  // sizes cannot overflow an int.
  return std::min(most, std::max(20000.0, 0.3 * o.width * o.height));
}

// Ground surface and terrain mesh over the model's extent with about `cells` grid cells.
void AddTerrain(Scene& scene, const TerrainModel& model, double minStep, double cells, Random& random) {
  Surface ground;
  ground.material = Material::Ground;
  ground.seed = NextSeed(random);
  // AddGroundTargets accepts only surfaces with this flag, which keeps targets off roofs and
  // vehicles.
  ground.targets = true;
  scene.groundSurface = scene.AddSurface(ground);
  // Must be set before any house or block is added, since both dereference scene.terrain for
  // ground heights.
  scene.terrain = model;
  const double w = model.maxX - model.minX, h = model.maxY - model.minY;
  // Square cells sharing the area equally: 160 m x 160 m over 92160 cells gives a step of 0.527 m.
  // minStep wins when the budget would allow finer cells than the relief needs.
  const double step = std::max(minStep, std::sqrt(w * h / cells));
  // Rounding up keeps cells no larger than the step, at the price of slightly exceeding the
  // budget: 160 / 0.527 becomes 304 cells a side, 92416 in all.
  const int nu = std::max(1, int(std::ceil(w / step))), nv = std::max(1, int(std::ceil(h / step)));
  scene.mesh.AddGrid(
      nu, nv,
      [&](int i, int j) {
        // Divides the extent by the cell count instead of multiplying the step, because rounding
        // up has made the real cells a little smaller and the grid would otherwise overshoot the
        // extent.
        const double x = model.minX + w * i / nu, y = model.minY + h * j / nv;
        return Vec3f(float(x), float(y), float(model.Height(x, y)));
      },
      scene.groundSurface);
}

// A box standing on the ground: footprint centre (x, y), sides a (along the yaw direction) and
// b, from zBottom to zTop. Walls get their own texture frames; `top` is the roof's surface
// (or a new one of the wall's material when negative).
struct Footprint {
  Eigen::Vector3d corner[4];  // counter-clockwise seen from above, at z = 0
  // Horizontal unit vectors, B a quarter turn counter-clockwise from A. Corner 0 to 1 runs along A
  // and corner 0 to 3 along B, which GroundRange and the texture frames rely on.
  Eigen::Vector3d axisA, axisB;
};

// a and b are full side lengths and yaw is in radians. With a = 4, b = 2 and yaw 0 around the
// origin, the corners are (-2, -1), (2, -1), (2, 1) and (-2, 1).
Footprint MakeFootprint(double x, double y, double a, double b, double yaw) {
  Footprint f;
  f.axisA = Eigen::Vector3d(std::cos(yaw), std::sin(yaw), 0.0);
  f.axisB = Eigen::Vector3d(-std::sin(yaw), std::cos(yaw), 0.0);
  const Eigen::Vector3d c(x, y, 0.0);
  f.corner[0] = c - 0.5 * a * f.axisA - 0.5 * b * f.axisB;
  f.corner[1] = c + 0.5 * a * f.axisA - 0.5 * b * f.axisB;
  f.corner[2] = c + 0.5 * a * f.axisA + 0.5 * b * f.axisB;
  f.corner[3] = c - 0.5 * a * f.axisA + 0.5 * b * f.axisB;
  return f;
}

// Material, tint and flags come from the template; origin, axes and seed are replaced for each
// wall, so the four walls have separate textures. The frame starts at z = 0 and not at zBottom, so
// the texture's vertical coordinate is the height in the scene, however deep the wall is sunk.
// Uses four seed draws.
void AddWalls(Scene& scene, const Footprint& f, double zBottom, double zTop, const Surface& wallTemplate,
              Random& random) {
  for (int k = 0; k < 4; ++k) {
    const Eigen::Vector3d p0 = f.corner[k], p1 = f.corner[(k + 1) % 4];
    Surface wall = wallTemplate;
    wall.origin = Eigen::Vector3d(p0.x(), p0.y(), 0.0);
    wall.u = (p1 - p0).normalized();
    wall.v = Eigen::Vector3d::UnitZ();
    wall.seed = NextSeed(random);
    const std::uint16_t s = scene.AddSurface(wall);
    // Outward normal: the corners run counter-clockwise seen from above.
    scene.mesh.AddQuad(F(Eigen::Vector3d(p0.x(), p0.y(), zBottom)),
                       F(Eigen::Vector3d(p1.x(), p1.y(), zBottom)), F(Eigen::Vector3d(p1.x(), p1.y(), zTop)),
                       F(Eigen::Vector3d(p0.x(), p0.y(), zTop)), s);
  }
}

// The counter-clockwise corners make the quad face upwards. All four share one height, so the top
// stays level on sloping ground.
void AddFlatTop(Scene& scene, const Footprint& f, double z, std::uint16_t surface) {
  auto at = [&](int k) { return F(Eigen::Vector3d(f.corner[k].x(), f.corner[k].y(), z)); };
  scene.mesh.AddQuad(at(0), at(1), at(2), at(3), surface);
}

// Ground heights under a footprint: lowest and highest.
std::pair<double, double> GroundRange(const TerrainModel& t, const Footprint& f) {
  // Samples a 5 x 5 lattice including corners and edges. Relief between the samples goes unseen;
  // callers sink their walls a further 0.2 or 0.5 m below the lowest value.
  double lo = 1e300, hi = -1e300;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) {
      const Eigen::Vector3d p =
          f.corner[0] + (f.corner[1] - f.corner[0]) * (i / 4.0) + (f.corner[3] - f.corner[0]) * (j / 4.0);
      const double h = t.Height(p.x(), p.y());
      lo = std::min(lo, h);
      hi = std::max(hi, h);
    }
  }
  return {lo, hi};
}

// A circle on the ground reserved for an object; Clear tests new positions against these.
struct Placed {
  double x, y, radius;
};

// Circles may touch but not overlap. Callers add the wanted gap to the radius: a house of radius 8
// with a 5 m gap needs its centre at least 23 m from one of radius 10.
bool Clear(const std::vector<Placed>& placed, double x, double y, double radius) {
  for (const Placed& p : placed) {
    if (std::hypot(p.x - x, p.y - y) < p.radius + radius) return false;
  }
  return true;
}

// A house: walls with windows, a flat or gabled roof.
void AddBuilding(Scene& scene, const Footprint& f, double a, double b, double height, bool gable,
                 Random& random) {
  const auto [lo, hi] = GroundRange(*scene.terrain, f);
  // The height counts from the highest ground, so the uphill side keeps it in full, and the walls
  // reach below the lowest ground so that no gap opens downhill. With ground from 1.2 to 1.8 m and
  // a height of 6 m, the walls run from 0.7 to 7.8 m.
  const double bottom = lo - 0.5, eave = hi + height;
  Surface wall;
  wall.material = Material::Wall;
  wall.windows = true;
  // One draw drives all three channels, so the tint moves along a line from (0.62, 0.58, 0.50) to
  // (0.82, 0.70, 0.45) instead of scattering over unrelated hues.
  const double warm = random.Uniform();
  wall.tint = Eigen::Vector3f(float(0.62 + 0.2 * warm), float(0.58 + 0.12 * warm), float(0.50 - 0.05 * warm));
  AddWalls(scene, f, bottom, eave, wall, random);
  Surface roof;
  // Drawn for either roof type. A gabled roof gives each slope its own seed later, but this draw
  // still advances the sequence.
  roof.seed = NextSeed(random);
  if (!gable) {
    roof.material = Material::FlatRoof;
    roof.tint = Eigen::Vector3f::Constant(float(random.Uniform(0.35, 0.55)));
    AddFlatTop(scene, f, eave, scene.AddSurface(roof));
    return;
  }
  // Ridge along the longer side (axis A when a >= b).
  const bool alongA = a >= b;
  const Eigen::Vector3d along = alongA ? f.axisA : f.axisB;
  const Eigen::Vector3d across = alongA ? f.axisB : f.axisA;
  const double halfAcross = 0.5 * (alongA ? b : a), halfAlong = 0.5 * (alongA ? a : b);
  // Ties the ridge height to the span, so every gable has the same pitch of about 35 degrees: a 10
  // m span has halfAcross = 5 and rises 3.5 m.
  const double rise = 0.7 * halfAcross;
  const Eigen::Vector3d c = 0.25 * (f.corner[0] + f.corner[1] + f.corner[2] + f.corner[3]);
  // Position in roof coordinates: s along the ridge and t across it, both from the footprint's
  // centre, and z as an absolute height.
  auto pt = [&](double s, double t, double z) {
    const Eigen::Vector3d p = c + s * along + t * across;
    return Eigen::Vector3d(p.x(), p.y(), z);
  };
  // Six roofs in ten are red, the rest dark grey.
  const float red = float(random.Uniform());
  roof.material = Material::Roof;
  roof.tint = red < 0.6f ? Eigen::Vector3f(0.45f, 0.18f, 0.12f) : Eigen::Vector3f(0.25f, 0.25f, 0.27f);
  // Two slopes; texture v runs up the slope.
  for (int side = -1; side <= 1; side += 2) {
    Surface slope = roof;
    slope.seed = NextSeed(random);
    const Eigen::Vector3d eaveMid = pt(0.0, side * halfAcross, eave), ridgeMid = pt(0.0, 0.0, eave + rise);
    slope.origin = pt(-halfAlong, side * halfAcross, eave);
    slope.u = along;
    // The unit vector includes the rise, so texture lengths are measured on the slope itself: with
    // 5 m across and 3.5 m up, v runs to 6.1 m at the ridge rather than 5.
    slope.v = (ridgeMid - eaveMid).normalized();
    const std::uint16_t s = scene.AddSurface(slope);
    const Eigen::Vector3d e0 = pt(-halfAlong, side * halfAcross, eave),
                          e1 = pt(halfAlong, side * halfAcross, eave);
    const Eigen::Vector3d r0 = pt(-halfAlong, 0.0, eave + rise), r1 = pt(halfAlong, 0.0, eave + rise);
    // Upward-facing winding.
    if (side > 0)
      scene.mesh.AddQuad(F(e1), F(e0), F(r0), F(r1), s);
    else
      scene.mesh.AddQuad(F(e0), F(e1), F(r1), F(r0), s);
  }
  // Gable ends continue the walls.
  for (int end = -1; end <= 1; end += 2) {
    Surface gableWall = wall;
    // The triangle is too narrow towards the top for the wall's window pattern.
    gableWall.windows = false;
    gableWall.seed = NextSeed(random);
    // As in AddWalls the frame starts at z = 0, so heights in the texture carry on from the wall
    // beneath.
    gableWall.origin = pt(end * halfAlong, -halfAcross, 0.0);
    gableWall.u = across;
    gableWall.v = Eigen::Vector3d::UnitZ();
    const std::uint16_t s = scene.AddSurface(gableWall);
    // The base lies at the eave and the tip at the ridge height, closing the opening between the
    // two slopes.
    const Eigen::Vector3d p0 = pt(end * halfAlong, -halfAcross, eave),
                          p1 = pt(end * halfAlong, halfAcross, eave),
                          top = pt(end * halfAlong, 0.0, eave + rise);
    if (end > 0)
      scene.mesh.AddFlatTriangle(F(p0), F(p1), F(top), s);
    else
      scene.mesh.AddFlatTriangle(F(p1), F(p0), F(top), s);
  }
}

// A parked vehicle or container: a plain box.
void AddBlock(Scene& scene, const Footprint& f, double height, const Eigen::Vector3f& tint, Material material,
              Random& random) {
  // As with houses, the height counts from the highest ground and the sides go below the lowest,
  // here by 0.2 m. The terrain must already be set.
  const auto [lo, hi] = GroundRange(*scene.terrain, f);
  Surface side;
  side.material = material;
  side.tint = tint;
  AddWalls(scene, f, lo - 0.2, hi + height, side, random);
  Surface top = side;
  top.seed = NextSeed(random);
  // Follows the box's own axes, so the texture on the lid turns with the yaw. The origin's z of 0
  // does not matter, because both axes are horizontal.
  top.u = f.axisA;
  top.v = f.axisB;
  top.origin = f.corner[0];
  AddFlatTop(scene, f, hi + height, scene.AddSurface(top));
}

// Control targets on the ground at the given (x, y), draped on whatever surface is there.
void AddGroundTargets(Scene& scene, const std::vector<Eigen::Vector2d>& points, double size) {
  // Needs Scene::Finish to have run, since DropOnto casts rays into the hierarchy.
  for (const Eigen::Vector2d& xy : points) {
    const auto hit = scene.DropOnto(xy.x(), xy.y());
    // A point that meets nothing, or a surface not meant for targets, is dropped silently, so
    // fewer targets than points may result.
    if (!hit || !scene.surfaces[hit->surface].targets) continue;
    Target t;
    // Numbered by what was accepted, so ids run from 1 without gaps even when points are dropped.
    t.id = int(scene.targets.size()) + 1;
    t.centre = hit->point;
    // The axes stay horizontal on sloping ground, so size is measured in plan.
    t.u = Eigen::Vector3d::UnitX();
    t.v = Eigen::Vector3d::UnitY();
    t.n = Eigen::Vector3d::UnitZ();
    t.size = size;
    scene.targets.push_back(t);
  }
}

// A jittered grid of about `count` points over the rectangle.
std::vector<Eigen::Vector2d> TargetGrid(double minX, double maxX, double minY, double maxY, int nx, int ny,
                                        Random& random) {
  std::vector<Eigen::Vector2d> points;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      // A single column or row sits in the middle, which also avoids dividing by zero.
      const double fx = nx == 1 ? 0.5 : double(i) / (nx - 1), fy = ny == 1 ? 0.5 : double(j) / (ny - 1);
      // Node spacing, used to scale the jitter to at most 7.5 percent of it either way: five nodes
      // over 100 m are 25 m apart and move by up to 1.9 m. Border nodes can therefore end slightly
      // outside the rectangle.
      const double sx = (maxX - minX) / std::max(1, nx - 1), sy = (maxY - minY) / std::max(1, ny - 1);
      points.emplace_back(minX + fx * (maxX - minX) + 0.15 * sx * (random.Uniform() - 0.5),
                          minY + fy * (maxY - minY) + 0.15 * sy * (random.Uniform() - 0.5));
    }
  }
  return points;
}

void BuildNadir(Scene& scene, const Options& o, LayoutPlan& plan, double targetSize, Random& random) {
  const double w = plan.maxX - plan.minX, h = plan.maxY - plan.minY;
  // The terrain reaches past the covered area by 30 percent of its longer side, at least 20 m: a
  // 100 m x 60 m area gets 30 m on each side.
  const double margin = std::max(20.0, 0.3 * std::max(w, h));
  TerrainModel t;
  t.minX = plan.minX - margin;
  t.maxX = plan.maxX + margin;
  t.minY = plan.minY - margin;
  t.maxY = plan.maxY + margin;
  t.fade = 0.6 * margin;
  t.hillAmplitude = 3.0;
  t.hillWavelength = 90.0;
  t.bumpAmplitude = 0.25;
  t.bumpWavelength = 6.0;
  t.slopeX = 0.02 * (random.Uniform() - 0.5);
  t.slopeY = 0.02 * (random.Uniform() - 0.5);
  t.seed = NextSeed(random);
  // Set before the shadow reach below is worked out from it.
  scene.light.sunDirection = Eigen::Vector3d(0.45, -0.35, 0.82).normalized();
  AddTerrain(scene, t, 0.25, CellBudget(o, 250000.0), random);

  // Houses and parked blocks, mostly inside the covered area; each keeps its footprint circle
  // and the reach of its sun shadow, so that targets can stay clear of both.
  std::vector<Placed> placed;
  struct Shade {
    Eigen::Vector2d from, to;  // centre, and the centre moved along the shadow
    double radius;
  };
  std::vector<Shade> shades;
  const Eigen::Vector3d& sun = scene.light.sunDirection;
  // Horizontal shift of a shadow for each metre of height, pointing away from the sun. Here it is
  // about (-0.55, 0.43), so an object 10 m high throws a shadow about 7 m long. The sun must stand
  // above the horizon, as z is the divisor.
  const Eigen::Vector2d shadowPerMetre = -Eigen::Vector2d(sun.x(), sun.y()) / sun.z();
  // Records an object twice: its circle keeps other objects away, and its swept shadow keeps
  // targets away. Objects may stand in each other's shadow.
  auto place = [&](double x, double y, double r, double height) {
    placed.push_back({x, y, r});
    shades.push_back({Eigen::Vector2d(x, y), Eigen::Vector2d(x, y) + height * shadowPerMetre, r});
  };
  auto randomPoint = [&](double inner) {
    // `inner` of the draws fall inside the covered area, the rest anywhere on the terrain.
    if (random.Uniform() < inner)
      return Eigen::Vector2d(random.Uniform(plan.minX, plan.maxX), random.Uniform(plan.minY, plan.maxY));
    // Stays 0.3 of the margin inside the terrain's edge, so that objects do not hang over its
    // border.
    return Eigen::Vector2d(random.Uniform(t.minX + 0.3 * margin, t.maxX - 0.3 * margin),
                           random.Uniform(t.minY + 0.3 * margin, t.maxY - 0.3 * margin));
  };
  // One house for each 900 square metres, at least three: 120 m x 90 m gives 12.
  const int buildings = std::max(3, int(w * h / 900.0));
  int built = 0, blocks = 0;
  for (int k = 0; k < buildings; ++k) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      // Size is redrawn with the position on every attempt, so a smaller house may fit where a
      // larger one did not.
      const double a = random.Uniform(8.0, 18.0), b = random.Uniform(7.0, 13.0),
                   height = random.Uniform(4.0, 11.0);
      const Eigen::Vector2d c = randomPoint(0.7);
      // Half the diagonal, so the circle holds the footprint at any yaw and the yaw can be drawn
      // afterwards. For 16 m x 12 m it is 10 m.
      const double r = 0.5 * std::hypot(a, b);
      // Leaves at least 5 m between circles. After 40 failures the house is given up, so fewer
      // than planned may be built.
      if (!Clear(placed, c.x(), c.y(), r + 5.0)) continue;
      // The extra half radius allows for a gable's ridge, whose rise is 0.35 of the shorter side.
      // The worst case is a square: 10 m x 10 m rises 3.5 m and gets 3.54 m.
      place(c.x(), c.y(), r, height + 0.5 * r);
      // Half a turn of yaw is enough, since a rectangle looks the same after 180 degrees. Somewhat
      // over half the houses get a gable.
      AddBuilding(scene, MakeFootprint(c.x(), c.y(), a, b, random.Uniform(0.0, kPi)), a, b, height,
                  random.Uniform() < 0.55, random);
      ++built;
      break;
    }
  }
  const int blockCount = std::max(4, int(w * h / 400.0));
  for (int k = 0; k < blockCount; ++k) {
    for (int attempt = 0; attempt < 40; ++attempt) {
      const bool container = random.Uniform() < 0.25;
      const double a = container ? 6.0 : random.Uniform(3.9, 4.8),
                   b = container ? 2.4 : random.Uniform(1.7, 1.95);
      const double height = container ? 2.6 : random.Uniform(1.4, 1.7);
      const Eigen::Vector2d c = randomPoint(0.9);
      const double r = 0.5 * std::hypot(a, b);
      // Tested against the houses too, which were placed first because they need the most room.
      // Blocks may stand closer, with 1 m between circles.
      if (!Clear(placed, c.x(), c.y(), r + 1.0)) continue;
      // A block has a flat top, so its height needs no allowance for a roof.
      place(c.x(), c.y(), r, height);
      // Usual car colours: white, silver, grey, black, dark blue, red; containers rusty or blue.
      static const Eigen::Vector3f kCars[] = {{0.75f, 0.75f, 0.73f}, {0.45f, 0.46f, 0.47f},
                                              {0.22f, 0.22f, 0.23f}, {0.03f, 0.03f, 0.035f},
                                              {0.05f, 0.08f, 0.22f}, {0.45f, 0.05f, 0.04f}};
      static const Eigen::Vector3f kContainers[] = {{0.45f, 0.16f, 0.08f}, {0.10f, 0.22f, 0.40f}};
      const Eigen::Vector3f tint = container ? kContainers[random.Index(2)] : kCars[random.Index(6)];
      AddBlock(scene, MakeFootprint(c.x(), c.y(), a, b, random.Uniform(0.0, kPi)), height, tint,
               Material::Vehicle, random);
      ++blocks;
      break;
    }
  }

  // Targets on open ground in sunlight, near the nodes of a grid over the covered area.
  auto openGround = [&](const Eigen::Vector2d& p) {
    for (const Shade& s : shades) {
      const Eigen::Vector2d d = s.to - s.from;
      // Finds the nearest point of the shadow's centre line, clamped to its ends; the small floor
      // avoids dividing by zero when the line has no length.
      const double u = std::clamp((p - s.from).dot(d) / std::max(1e-9, d.squaredNorm()), 0.0, 1.0);
      // Keeps the target outside the object's circle swept along its shadow, plus a metre. For a
      // line from (0, 0) to (10, 0), p = (4, 7) gives u = 0.4 and a distance of 7, enough for
      // radius 5 and a 0.5 m target, which need 6.5.
      if ((p - (s.from + u * d)).norm() < s.radius + targetSize + 1.0) return false;
    }
    return true;
  };
  const double inset = 0.12;
  // About one target every 30 m, between 2 and 6 each way: 100 m rounds to 3 intervals and so 4
  // nodes.
  const int nx = std::clamp(int(std::round(w / 30.0)) + 1, 2, 6),
            ny = std::clamp(int(std::round(h / 30.0)) + 1, 2, 6);
  const auto grid = TargetGrid(plan.minX + inset * w, plan.maxX - inset * w, plan.minY + inset * h,
                               plan.maxY - inset * h, nx, ny, random);
  std::vector<Eigen::Vector2d> targetXY;
  // Limits how far a target may stray from its node, so that the grid stays evenly covered: cells
  // of 25 m x 20 m allow 7 m along each axis.
  const double reach = 0.35 * std::min(w / nx, h / ny);
  for (const Eigen::Vector2d& node : grid) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      const Eigen::Vector2d p =
          attempt == 0 ? node
                       : node + reach * Eigen::Vector2d(random.Uniform(-1.0, 1.0), random.Uniform(-1.0, 1.0));
      // The node itself is tried first, then random points around it; a node with no open ground
      // in 30 tries gets no target.
      if (!openGround(p)) continue;
      targetXY.push_back(p);
      break;
    }
  }
  // All houses and blocks are in the mesh by now, and the targets below need the hierarchy.
  scene.Finish();
  AddGroundTargets(scene, targetXY, targetSize);
  // Reports what was really placed, which can be less than the number aimed for.
  plan.figures["buildings"] = built;
  plan.figures["blocks"] = blocks;
  plan.figures["hill_amplitude_m"] = t.hillAmplitude;
}

void BuildPole(Scene& scene, const Options& o, LayoutPlan& plan, double targetSize, Random& random) {
  const double w = plan.maxX - plan.minX, h = plan.maxY - plan.minY;
  // Same rule as for the nadir layout at a smaller scale, with at least 1.5 m around the covered
  // area.
  const double margin = std::max(1.5, 0.3 * std::max(w, h));
  TerrainModel t;
  t.minX = plan.minX - margin;
  t.maxX = plan.maxX + margin;
  t.minY = plan.minY - margin;
  t.maxY = plan.maxY + margin;
  t.fade = 0.5 * margin;
  t.hillAmplitude = 0.06;
  t.hillWavelength = 5.0;
  t.bumpAmplitude = 0.015;
  t.bumpWavelength = 0.6;
  t.pebbleHeight = 0.02;
  t.pebbleCell = 0.2;
  t.seed = NextSeed(random);
  scene.light.sunDirection = Eigen::Vector3d(0.35, -0.45, 0.82).normalized();
  AddTerrain(scene, t, 0.012, CellBudget(o, 450000.0), random);
  // Nothing stands on this ground, so the mesh is complete at once and the targets need no
  // clearance test.
  scene.Finish();
  // About one target every 2.5 m, between 2 and 5 each way: 6 m gives 3.
  const int nx = std::clamp(int(std::round(w / 2.5)) + 1, 2, 5),
            ny = std::clamp(int(std::round(h / 2.5)) + 1, 2, 5);
  AddGroundTargets(scene,
                   TargetGrid(plan.minX + 0.15 * w, plan.maxX - 0.15 * w, plan.minY + 0.15 * h,
                              plan.maxY - 0.15 * h, nx, ny, random),
                   targetSize);
  // The pole stands on the ground under the camera.
  for (CameraPose& pose : plan.poses) {
    // Height is taken from the mesh that will be rendered, not from the terrain formula, so the
    // camera stands exactly poleHeight above the visible ground. This replaces the planned z, so
    // poses are final only after this loop.
    const auto ground = scene.DropOnto(pose.centre.x(), pose.centre.y());
    pose.centre.z() = (ground ? ground->point.z() : 0.0) + plan.poleHeight;
  }
}

void BuildOrbit(Scene& scene, const Options& o, LayoutPlan& plan, double targetSize, Random& random) {
  // The planner must have stored this figure beforehand; it sizes the terrain and the rings of
  // crates and targets.
  const double radius = plan.figures["orbit_radius_m"];
  // The ground reaches 1.8 times the orbit radius from the centre, so it extends beyond the
  // cameras' circle: a radius of 5 m gives 9 m.
  const double extent = std::max(6.0, 1.8 * radius);
  TerrainModel t;
  t.minX = t.minY = -extent;
  t.maxX = t.maxY = extent;
  t.fade = 0.3 * extent;
  t.hillAmplitude = 0.04;
  t.hillWavelength = 6.0;
  t.bumpAmplitude = 0.008;
  t.bumpWavelength = 0.5;
  t.seed = NextSeed(random);
  scene.light.sunDirection = Eigen::Vector3d(0.5, -0.3, 0.81).normalized();
  AddTerrain(scene, t, 0.02, CellBudget(o, 400000.0), random);

  // Pedestal.
  const double pedestal = 0.8, half = 0.6;
  Surface concrete;
  concrete.material = Material::Concrete;
  concrete.tint = Eigen::Vector3f(0.55f, 0.53f, 0.50f);
  const Footprint base = MakeFootprint(0.0, 0.0, 2.0 * half, 2.0 * half, 0.3);
  // The stone's height below also derives from hi, which keeps it seated on the pedestal whatever
  // the terrain does.
  const auto [lo, hi] = GroundRange(t, base);
  AddWalls(scene, base, lo - 0.2, hi + pedestal, concrete, random);
  Surface top = concrete;
  top.seed = NextSeed(random);
  AddFlatTop(scene, base, hi + pedestal, scene.AddSurface(top));
  // The object: a lumpy stone on the pedestal.
  Surface stone;
  stone.material = Material::Stone;
  stone.tint = Eigen::Vector3f(0.62f, 0.56f, 0.48f);
  stone.seed = NextSeed(random);
  const std::uint16_t stoneSurface = scene.AddSurface(stone);
  const double r0 = 0.72;
  // Sinks the stone into the pedestal. Stretched by 1.25, its nominal radius reaches 0.90 m down,
  // while the centre is only 0.66 m above the top, so about 0.24 m is buried and the lumpy
  // underside shows no gap.
  const Eigen::Vector3d centre(0.0, 0.0, hi + pedestal + r0 * 0.92);
  const std::uint32_t shapeSeed = NextSeed(random);
  // Fixed whatever the image size, unlike the terrain grids.
  const int nu = 256, nv = 128;
  scene.mesh.AddGrid(
      nu, nv,
      [&](int i, int j) {
        // The remainder makes the last column repeat the first exactly, so the surface closes
        // without a seam. Latitude runs from the bottom pole at j = 0 to the top one at j = nv.
        const double lon = 2.0 * kPi * (i % nu) / nu, lat = -0.5 * kPi + kPi * j / nv;
        const Eigen::Vector3d dir(std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon),
                                  std::sin(lat));
        // Taller than wide, with lumps.
        double r =
            r0 * (1.0 + 0.18 * Fbm(dir.x() * 1.3, dir.y() * 1.3, dir.z() * 1.3, shapeSeed, 1.0, 4, 0.0, 0.5));
        Eigen::Vector3d p = r * dir;
        p.z() *= 1.25;
        // The cosine at the poles is not exactly zero in floating point; clearing x and y puts
        // each pole row on the vertical axis.
        if (j == 0 || j == nv) p.x() = p.y() = 0.0;
        return F(centre + p);
      },
      stoneSurface);

  // A few crates around it, for occlusions.
  std::vector<Placed> placed{{0.0, 0.0, 1.0}};
  // The list starts with a circle of radius 1 for the pedestal, whose corners reach 0.85 m from
  // the centre.
  for (int k = 0; k < 4; ++k) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      const double a = random.Uniform(0.35, 0.6), ang = random.Uniform(0.0, 2.0 * kPi);
      // The inner max keeps the range in order for small orbits: with a radius of 1.5 m, 0.7 *
      // radius would be 1.05, below the lower limit.
      const double d = random.Uniform(1.2, std::max(1.3, 0.7 * radius));
      const double x = d * std::cos(ang), y = d * std::sin(ang);
      // A 0.3 m gap is added, so a crate with a = 0.4 needs its centre at least 1.6 m from the
      // pedestal's. A crate without room after 30 tries is left out.
      if (!Clear(placed, x, y, 0.75 * a + 0.3)) continue;
      placed.push_back({x, y, 0.75 * a});
      const Eigen::Vector3f tint(float(random.Uniform(0.35, 0.6)), float(random.Uniform(0.25, 0.45)),
                                 float(random.Uniform(0.15, 0.3)));
      AddBlock(scene, MakeFootprint(x, y, a, a * random.Uniform(0.8, 1.2), random.Uniform(0.0, kPi)), a, tint,
               Material::Concrete, random);
      break;
    }
  }
  scene.Finish();
  // Targets on a ring around the pedestal, clear of the crates.
  std::vector<Eigen::Vector2d> ring;
  const int count = 8;
  for (int k = 0; k < count; ++k) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      // Eight directions 45 degrees apart, starting at 22.5, each shifted by up to 0.1 radian,
      // under 6 degrees. Neighbours cannot swap places.
      const double ang = 2.0 * kPi * (k + 0.5) / count + 0.2 * (random.Uniform() - 0.5);
      const double d = random.Uniform(1.2, std::max(1.3, 0.75 * radius));
      const double x = d * std::cos(ang), y = d * std::sin(ang);
      // The full side serves as the radius, more than the half diagonal of 0.71 sides, so the
      // square is clear at any angle. The pedestal's circle is in the list as well.
      if (!Clear(placed, x, y, targetSize)) continue;
      ring.emplace_back(x, y);
      break;
    }
  }
  AddGroundTargets(scene, ring, targetSize);
}

void BuildFacade(Scene& scene, const Options& o, LayoutPlan& plan, double targetSize, Random& random) {
  FacadeDesign design;
  design.length = plan.facadeLength;
  // Height and distance must already be among the plan's figures; this function only reads them.
  design.height = plan.figures["facade_height_m"];
  design.seed = NextSeed(random);
  // Every edge of the front lies on multiples of 0.1 m and most on 0.05 m: the finer grid only
  // where a pixel covers less than a centimetre.
  design.step = plan.gsd < 0.01 ? 0.05 : 0.1;
  scene.facade = design;
  const double distance = plan.figures["facade_distance_m"];

  TerrainModel t;
  t.minX = -12.0;
  t.maxX = design.length + 12.0;
  // The front stands along y = 0 with the cameras on the negative side. The ground reaches 15 m
  // behind them and 2 m behind the front.
  t.minY = -distance - 15.0;
  t.maxY = 2.0;
  t.fade = 3.0;
  t.hillAmplitude = 0.08;
  t.hillWavelength = 25.0;
  t.bumpAmplitude = 0.01;
  t.bumpWavelength = 0.8;
  t.seed = NextSeed(random);
  scene.light.sunDirection = Eigen::Vector3d(0.35, -0.6, 0.72).normalized();
  AddTerrain(scene, t, 0.04, CellBudget(o, 350000.0), random);

  Surface front;
  front.material = Material::Facade;
  front.tint = Eigen::Vector3f(0.72f, 0.62f, 0.46f);
  front.seed = NextSeed(random);
  // With this origin and these axes, texture coordinates equal the design's own: u along the
  // front, v the height.
  front.origin = Eigen::Vector3d::Zero();
  front.u = Eigen::Vector3d::UnitX();
  front.v = Eigen::Vector3d::UnitZ();
  front.targets = true;
  scene.facadeSurface = scene.AddSurface(front);
  // The front starts below z = 0, so the uneven ground in front of it leaves no gap.
  const double bottom = -0.4;
  // Rounded, not truncated, because a quotient such as 239.9999 would lose the last column.
  const int nu = int(std::round(design.length / design.step));
  const int nv = int(std::round((design.height - bottom) / design.step));
  scene.mesh.AddGrid(
      nu, nv,
      [&](int i, int j) {
        const double u = i * design.step, v = bottom + j * design.step;
        // Negative y faces the cameras, so a positive depth brings the vertex forward. Below
        // ground the profile at height 0 is continued straight down.
        return Vec3f(float(u), float(-design.Depth(u, std::max(v, 0.0))), float(v));
      },
      scene.facadeSurface);

  // Planters between the walk and the front.
  std::vector<Placed> placed;
  const int planters = std::max(2, int(design.length / 12.0));
  for (int k = 0; k < planters; ++k) {
    // One planter in each equal slot, moved by up to 2 m. On fronts of 24 m or more the slots are
    // at least 12 m wide, so centres stay at least 8 m apart and no overlap test is needed.
    const double x = design.length * (k + 0.5) / planters + random.Uniform(-2.0, 2.0);
    const double y = -random.Uniform(1.5, std::max(1.6, 0.35 * distance));
    const double a = random.Uniform(0.5, 0.9);
    AddBlock(scene, MakeFootprint(x, y, a, a, random.Uniform(0.0, kPi)), random.Uniform(0.5, 0.9),
             Eigen::Vector3f(0.45f, 0.45f, 0.43f), Material::Concrete, random);
  }
  scene.Finish();

  // Targets on plain plaster, every other bay: beside a window (on the pier) where the target
  // fits there, else under a window, at varying heights.
  const double half = 0.5 * targetSize;
  int bayIndex = 0;
  for (double bayStart = 0.0; bayStart + design.bay <= design.length;
       bayStart += 2.0 * design.bay, ++bayIndex) {
    // Counts the bays used, not all bays, so successive targets cycle through storeys 0, 1 and 2.
    const int storey = bayIndex % 3;
    // Midway between half the pilaster's width and the window's near edge, for a window centred in
    // the bay: a bay of 4 m with a 0.6 m pilaster and a 1.4 m window gives 0.8 m, between 0.3 and
    // 1.3.
    const double pier = bayStart + 0.25 * (design.pilasterWidth + design.bay - design.windowWidth);
    const double beside = storey * design.storey + design.sill + 0.5 * design.windowHeight;
    // Midway between ledge and sill. Storey 0 is replaced by storey 1 here, which keeps this
    // fallback off the foot of the front.
    const double under = std::max(1, storey) * design.storey + 0.5 * (design.ledgeHeight + design.sill);
    const Eigen::Vector2d candidates[] = {{pier, beside}, {bayStart + 0.5 * design.bay, under}};
    for (const Eigen::Vector2d& uv : candidates) {
      const double u = uv.x(), v = uv.y();
      // Asks for plain wall 10 percent beyond the target's half side, and stays at least 1 m below
      // the top.
      if (!design.IsPlainWall(u, v, 1.1 * half) || v > design.height - 1.0) continue;
      SceneHit hit;
      // Cast from 3 m in front straight at the wall, so the centre takes the depth of the mesh as
      // it will be rendered.
      if (!scene.Intersect(Eigen::Vector3d(u, -3.0, v), Eigen::Vector3d::UnitY(), 0.0, 10.0, hit)) continue;
      // Something else, such as a planter, stands before the wall here, so the next candidate is
      // tried.
      if (hit.surface != scene.facadeSurface) continue;
      Target target;
      target.id = int(scene.targets.size()) + 1;
      target.centre = hit.point;
      target.u = Eigen::Vector3d::UnitX();
      target.v = Eigen::Vector3d::UnitZ();
      target.n = -Eigen::Vector3d::UnitY();
      target.size = targetSize;
      scene.targets.push_back(target);
      // The first candidate that passes wins; a bay where both fail has no target.
      break;
    }
  }
  plan.figures["planters"] = planters;
}

}  // namespace

// Both plan and random are changed: figures are added, the pole layout also moves the camera
// heights, and the sequence advances. Extents, poses and gsd must be planned before the call.
Scene BuildScene(const Options& o, LayoutPlan& plan, Random& random) {
  Scene scene;
  const double pixels = o.layout == Layout::Orbit ? 32.0 : o.layout == Layout::Facade ? 24.0 : 20.0;
  // A positive size in the options wins; otherwise the target is sized to span a fixed number of
  // pixels, so it stays recognisable at any scale: 20 pixels at 0.02 m each give 0.4 m.
  const double targetSize = o.targetSize > 0.0 ? o.targetSize : pixels * plan.gsd;
  switch (o.layout) {
    case Layout::Nadir:
      BuildNadir(scene, o, plan, targetSize, random);
      break;
    case Layout::Pole:
      BuildPole(scene, o, plan, targetSize, random);
      break;
    case Layout::Orbit:
      BuildOrbit(scene, o, plan, targetSize, random);
      break;
    case Layout::Facade:
      BuildFacade(scene, o, plan, targetSize, random);
      break;
  }
  plan.figures["target_size_m"] = targetSize;
  // Counted after building, because targets without a suitable place were skipped.
  plan.figures["control_points"] = double(scene.targets.size());
  plan.figures["triangles"] = double(scene.mesh.Triangles().size());
  return scene;
}

}  // namespace synth

}  // namespace pixolt
