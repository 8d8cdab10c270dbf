#pragma once
// Ray casting against the scene mesh through a bounding volume hierarchy (binned surface-area
// heuristic, up to four triangles a leaf). Single precision: the scenes span at most a few
// hundred metres, where a float resolves a hundredth of a millimetre.

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "synth/mesh.h"

namespace pixolt {

namespace synth {

struct Ray {
  Vec3f origin;
  Vec3f direction;  // need not be unit; t is in its units
  float tMin = 0.0f;
  float tMax = std::numeric_limits<float>::infinity();
};

struct Hit {
  float t = std::numeric_limits<float>::infinity();
  std::uint32_t triangle = 0;
  float u = 0.0f, v = 0.0f;  // barycentric weights of vertices b and c
};

class Bvh {
 public:
  // Over every triangle of the mesh, or those `keep` accepts.
  void Build(const Mesh& mesh, const std::function<bool(const Triangle&)>& keep = nullptr);
  // Nearest hit within (tMin, tMax); false when none.
  bool Intersect(const Ray& ray, Hit& hit) const;
  // Any hit within (tMin, tMax).
  bool Occluded(const Ray& ray) const;
  bool Empty() const { return m_nodes.empty(); }

 private:
  struct Node {
    float lo[3];
    float hi[3];
    std::uint32_t first;  // leaf: first triangle; inner: left child (right = first + 1)
    std::uint32_t count;  // triangles in a leaf, 0 for an inner node
  };
  struct Tri {
    float v0[3], e1[3], e2[3];
  };
  template <bool AnyHit>
  bool Traverse(const Ray& ray, Hit& hit) const;

  std::vector<Node> m_nodes;
  std::vector<Tri> m_tris;
  std::vector<std::uint32_t> m_ids;  // mesh triangle of each m_tris entry
};

}  // namespace synth

}  // namespace pixolt
