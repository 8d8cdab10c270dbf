/*
 * Answers ray queries against the triangle mesh and, where a terrain is set, the flat plane that
 * continues it outwards. Finish must run after the last mesh change and before any query, because
 * it builds both hierarchies and the casting height. Intersect and Occluded test mesh and plane,
 * ShadowOccluded uses the hierarchy without the terrain, and Visible and DropOnto build on the
 * first two.
 */
#include "synth/scene.h"

#include <algorithm>
#include <cmath>

namespace pixolt {

namespace synth {

// The returned index is what triangles store as their surface; 16 bits keep it distinct for up to
// 65536 surfaces.
std::uint16_t Scene::AddSurface(const Surface& surface) {
  surfaces.push_back(surface);
  return std::uint16_t(surfaces.size() - 1);
}

void Scene::Finish() {
  m_bvh.Build(mesh);
  if (terrain) {
    const std::uint16_t ground = groundSurface;
    // Ground triangles are recognised by surface index, so nothing else may use groundSurface if
    // it is to cast shadows.
    m_casters.Build(mesh, [ground](const Triangle& t) { return t.surface != ground; });
  } else {
    m_casters.Build(mesh);
  }
  // Starts from the plane's height so that DropOnto begins above the plane even if the whole mesh
  // lies lower.
  m_topZ = terrain ? terrain->baseZ : 0.0;
  for (const Vec3f& p : mesh.Positions()) m_topZ = std::max(m_topZ, double(p.z()));
  m_topZ += 10.0;
}

namespace {
// The hierarchy works in floats; an infinite limit is passed on as a float infinity.
Ray MakeRay(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin, double tMax) {
  Ray ray;
  ray.origin = origin.cast<float>();
  ray.direction = direction.cast<float>();
  ray.tMin = float(tMin);
  ray.tMax = std::isfinite(tMax) ? float(tMax) : std::numeric_limits<float>::infinity();
  return ray;
}
}  // namespace

bool Scene::Intersect(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin,
                      double tMax, SceneHit& hit) const {
  Hit h;
  bool found = false;
  if (m_bvh.Intersect(MakeRay(origin, direction, tMin, tMax), h)) {
    found = true;
    hit.t = h.t;
    hit.surface = mesh.Triangles()[h.triangle].surface;
    hit.faceNormal = mesh.FaceNormal(h.triangle);
    hit.normal = mesh.ShadingNormal(h.triangle, h.u, h.v);
    // Shortens the range so that the plane below wins only when it is nearer than the mesh.
    tMax = h.t;
  }
  // The ground plane outside the detailed terrain.
  if (terrain && direction.z() < 0.0 && origin.z() > terrain->baseZ) {
    // From z = 50 over a plane at 0 with direction.z = -0.5, t is 100.
    const double t = (terrain->baseZ - origin.z()) / direction.z();
    if (t > tMin && t < tMax) {
      const Eigen::Vector3d p = origin + t * direction;
      // Inside the extent the mesh is the ground, so the plane must not cover its hollows.
      if (!terrain->Contains(p.x(), p.y())) {
        found = true;
        hit.t = t;
        hit.surface = groundSurface;
        hit.faceNormal = hit.normal = Eigen::Vector3f::UnitZ();
      }
    }
  }
  if (!found) return false;
  // Computed in double from the original ray, not the float copy.
  hit.point = origin + hit.t * direction;
  const Eigen::Vector3f d = direction.cast<float>();
  // The two normals are turned separately, since interpolation can leave the shading normal on the
  // other side of the ray from the face normal.
  if (hit.faceNormal.dot(d) > 0.0f) hit.faceNormal = -hit.faceNormal;
  if (hit.normal.dot(d) > 0.0f) hit.normal = -hit.normal;
  return true;
}

bool Scene::Occluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin,
                     double tMax) const {
  if (m_bvh.Occluded(MakeRay(origin, direction, tMin, tMax))) return true;
  if (terrain && direction.z() < 0.0 && origin.z() > terrain->baseZ) {
    const double t = (terrain->baseZ - origin.z()) / direction.z();
    if (t > tMin && t < tMax) {
      const Eigen::Vector3d p = origin + t * direction;
      if (!terrain->Contains(p.x(), p.y())) return true;
    }
  }
  return false;
}

bool Scene::ShadowOccluded(const Eigen::Vector3d& origin, const Eigen::Vector3d& direction, double tMin,
                           double tMax) const {
  return m_casters.Occluded(MakeRay(origin, direction, tMin, tMax));
}

bool Scene::Visible(const Eigen::Vector3d& from, const Eigen::Vector3d& to) const {
  Eigen::Vector3d d = to - from;
  const double length = d.norm();
  // Coincident points count as visible, which also avoids dividing by zero.
  if (!(length > 0.0)) return true;
  d /= length;
  // A margin of a millimetre and a millionth of the distance keeps the end surfaces out.
  const double margin = 1e-3 + 1e-5 * length;
  return !Occluded(from, d, margin, length - margin);
}

std::optional<SceneHit> Scene::DropOnto(double x, double y) const {
  // Cast from just above the scene: a float ray resolves its hit relative to its length.
  SceneHit hit;
  if (!Intersect(Eigen::Vector3d(x, y, m_topZ), Eigen::Vector3d(0.0, 0.0, -1.0), 0.0, 1e5, hit))
    return std::nullopt;
  return hit;
}

}  // namespace synth

}  // namespace pixolt
