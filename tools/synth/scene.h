#pragma once
// The synthetic world in the local frame (x east, y north, z up, metres): a triangle mesh with
// its ray-casting hierarchy, the surfaces that say how each part is textured, the flat ground
// plane around the detailed area, the control targets, and the light.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "synth/bvh.h"
#include "synth/facade.h"
#include "synth/mesh.h"
#include "synth/terrain.h"

namespace pixolt {

namespace synth {

enum class Material : std::uint8_t { Ground, Wall, Roof, FlatRoof, Facade, Stone, Concrete, Vehicle };

struct Surface {
  Material material = Material::Ground;
  // Texture frame: coordinates (P - origin) . u and (P - origin) . v.
  Eigen::Vector3d origin = Eigen::Vector3d::Zero();
  Eigen::Vector3d u = Eigen::Vector3d::UnitX();
  Eigen::Vector3d v = Eigen::Vector3d::UnitY();
  Eigen::Vector3f tint = Eigen::Vector3f(0.6f, 0.6f, 0.6f);  // base colour, linear
  std::uint32_t seed = 0;
  bool windows = false;  // building walls: draw windows
  bool targets = false;  // may carry control targets
};

// A ground control target: a square of side `size`, checkered in four quadrants (white where
// the coordinates along u and v have the same sign), painted on the surface around `centre` in
// the plane of u and v (draped along the surface normal n).
struct Target {
  int id = 0;
  Eigen::Vector3d centre;
  Eigen::Vector3d u, v, n;
  double size = 0.5;
};

struct Light {
  Eigen::Vector3d sunDirection = Eigen::Vector3d(0.4, -0.5, 0.77).normalized();  // towards the sun
  Eigen::Vector3f sun = Eigen::Vector3f(1.0f, 0.96f, 0.88f);
  Eigen::Vector3f ambient = Eigen::Vector3f(0.32f, 0.35f, 0.42f);
};

struct SceneHit {
  double t = 0.0;
  Eigen::Vector3d point;
  Eigen::Vector3f normal;      // shading normal, facing the ray's origin
  Eigen::Vector3f faceNormal;  // geometric normal, facing the ray's origin
  std::uint16_t surface = 0;
};

class Scene {
 public:
  Mesh mesh;
  std::vector<Surface> surfaces;
  std::vector<Target> targets;
  Light light;
  // The ground plane z = groundZ outside the detailed terrain's extent.
  std::optional<TerrainModel> terrain;
  std::uint16_t groundSurface = 0;
  std::optional<FacadeDesign> facade;
  std::uint16_t facadeSurface = 0;
  std::uint16_t AddSurface(const Surface& surface);
  // Builds the ray-casting hierarchy; call once the mesh is complete.
  void Finish();

  // Nearest hit of the ray origin + t * direction (direction unit), t in (tMin, tMax).
  bool Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin, double tMax,
                 SceneHit& hit) const;
  // True when something lies on the ray within (tMin, tMax).
  bool Occluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin,
                double tMax) const;
  // True when something but the terrain lies on the ray: for sun shadows, where the gentle
  // relief never shades itself beyond the faces turned away from the sun.
  bool ShadowOccluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin,
                      double tMax) const;
  // True when the segment from `from` to `to` is free (both ends excluded, with a small margin).
  bool Visible(const Eigen::Vector3d& from, const Eigen::Vector3d& to) const;

  // The surface point straight below (above) (x, y) when casting from high up; nullopt when none.
  std::optional<SceneHit> DropOnto(double x, double y) const;

 private:
  Bvh m_bvh;
  Bvh m_casters;        // everything but the terrain
  double m_topZ = 0.0;  // above everything in the mesh
};

}  // namespace synth

}  // namespace pixolt
