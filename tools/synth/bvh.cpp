/*
 * Finds where rays meet a triangle mesh through a tree of bounding boxes. Build picks the
 * triangles, splits them top-down by a surface-area cost and lays them out in leaf order, with the
 * vertex and edges of each copied beside the nodes. Intersect and Occluded share one traversal,
 * which visits the nearer child first and drops boxes beyond the nearest hit so far; the first
 * wants that nearest hit, the second stops at any. Queries only read the tree, so Build must be
 * finished before they start.
 */
#include "synth/bvh.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pixolt {

namespace synth {

namespace {

// Starts inverted, with lo at plus and hi at minus infinity, so the first Grow sets both corners
// and growing by an empty box changes nothing.
struct Box {
  Vec3f lo = Vec3f::Constant(std::numeric_limits<float>::infinity());
  Vec3f hi = Vec3f::Constant(-std::numeric_limits<float>::infinity());
  void Grow(const Vec3f& p) {
    lo = lo.cwiseMin(p);
    hi = hi.cwiseMax(p);
  }
  void Grow(const Box& b) {
    lo = lo.cwiseMin(b.lo);
    hi = hi.cwiseMax(b.hi);
  }
  float Area() const {
    // An empty box counts as zero; the formula would give infinity for it.
    if (lo.x() > hi.x()) return 0.0f;
    const Vec3f d = hi - lo;
    return 2.0f * (d.x() * d.y() + d.y() * d.z() + d.z() * d.x());
  }
};

constexpr int kBins = 16;
constexpr std::uint32_t kLeafSize = 4;
constexpr std::uint32_t kMaxSahDepth = 48;
// Each level of the descent leaves at most one sibling waiting. After 48 levels of cost-based
// splits, halving even 2^32 triangles down to 4 takes about 30 more, so some 78 entries are the
// most needed.
constexpr int kStackSize = 128;

}  // namespace

// Replaces any earlier tree. An empty keep takes all triangles; if none is taken, the node list
// stays empty and every query reports no hit.
void Bvh::Build(const Mesh& mesh, const std::function<bool(const Triangle&)>& keep) {
  m_nodes.clear();
  m_tris.clear();
  m_ids.clear();
  const auto& tris = mesh.Triangles();
  const auto& pos = mesh.Positions();
  // Boxes and centres are indexed by mesh triangle; ids lists the triangles taken.
  std::vector<std::uint32_t> ids;
  ids.reserve(tris.size());
  for (std::uint32_t i = 0; i < std::uint32_t(tris.size()); ++i) {
    if (!keep || keep(tris[i])) ids.push_back(i);
  }
  const std::uint32_t n = std::uint32_t(ids.size());
  if (n == 0) return;
  std::vector<Box> boxes(tris.size());
  std::vector<Vec3f> centres(tris.size());
  for (std::uint32_t id : ids) {
    boxes[id].Grow(pos[tris[id].a]);
    boxes[id].Grow(pos[tris[id].b]);
    boxes[id].Grow(pos[tris[id].c]);
    centres[id] = 0.5f * (boxes[id].lo + boxes[id].hi);
  }

  // Only an estimate, 516 nodes for 1000 triangles; the list may still grow beyond it.
  m_nodes.reserve(2 * std::size_t(n) / kLeafSize + 16);
  m_nodes.push_back({});
  struct Task {
    std::uint32_t node, begin, end, depth;
  };
  // Each task owns the range [begin, end) of ids. Splits reorder ids only inside their own range,
  // so ranges already given to leaves stay valid.
  std::vector<Task> stack{{0, 0, n, 0}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    Box bounds, centreBounds;
    for (std::uint32_t i = task.begin; i < task.end; ++i) {
      bounds.Grow(boxes[ids[i]]);
      centreBounds.Grow(centres[ids[i]]);
    }
    // This reference is good only until the children are appended, which may move the nodes; later
    // writes go through the index.
    Node& node = m_nodes[task.node];
    for (int k = 0; k < 3; ++k) {
      node.lo[k] = bounds.lo[k];
      node.hi[k] = bounds.hi[k];
    }
    const std::uint32_t count = task.end - task.begin;
    auto makeLeaf = [&] {
      m_nodes[task.node].first = task.begin;
      m_nodes[task.node].count = count;
    };
    if (count <= kLeafSize) {
      makeLeaf();
      continue;
    }
    // Binned SAH over the three axes.
    float bestCost = std::numeric_limits<float>::infinity();
    int bestAxis = -1, bestSplit = 0;
    // Deep down, plain halving keeps the depth (and the traversal stack) bounded.
    for (int axis = 0; axis < 3 && task.depth < kMaxSahDepth; ++axis) {
      const float lo = centreBounds.lo[axis], hi = centreBounds.hi[axis];
      // An axis on which all centres agree cannot separate them, and its scale would divide by
      // zero.
      if (!(hi > lo)) continue;
      std::array<Box, kBins> binBox;
      std::array<std::uint32_t, kBins> binCount{};
      const float scale = kBins / (hi - lo);
      for (std::uint32_t i = task.begin; i < task.end; ++i) {
        // With centres from 0 to 8 the scale is 2: a centre at 3 falls in bin 6, and one at 8
        // would give 16 and is held to the last bin, 15.
        const int b = std::min(kBins - 1, int((centres[ids[i]][axis] - lo) * scale));
        binBox[b].Grow(boxes[ids[i]]);
        ++binCount[b];
      }
      std::array<float, kBins - 1> leftArea, rightArea;
      std::array<std::uint32_t, kBins - 1> leftCount, rightCount;
      Box acc;
      std::uint32_t c = 0;
      // Split b puts bins 0 to b on the left and the rest on the right. One sweep in each
      // direction gives the areas and counts of all 15 splits without revisiting the triangles.
      for (int b = 0; b < kBins - 1; ++b) {
        acc.Grow(binBox[b]);
        c += binCount[b];
        leftArea[b] = acc.Area();
        leftCount[b] = c;
      }
      acc = Box();
      c = 0;
      for (int b = kBins - 1; b > 0; --b) {
        acc.Grow(binBox[b]);
        c += binCount[b];
        rightArea[b - 1] = acc.Area();
        rightCount[b - 1] = c;
      }
      for (int b = 0; b < kBins - 1; ++b) {
        // A split with an empty side would hand the whole range on unchanged.
        if (leftCount[b] == 0 || rightCount[b] == 0) continue;
        // The chance that a ray enters a box grows with its area, so each side costs area times
        // triangles: areas 6 and 10 with 3 and 5 triangles give 68. The parent's area is left out
        // because it is the same for all splits.
        const float cost = leftArea[b] * leftCount[b] + rightArea[b] * rightCount[b];
        if (cost < bestCost) {
          bestCost = cost;
          bestAxis = axis;
          bestSplit = b;
        }
      }
    }
    std::uint32_t mid;
    // Also taken from depth 48 on, where the axis loop does not run.
    if (bestAxis < 0) {
      // All centres coincide: split in the middle of the list.
      mid = task.begin + count / 2;
    } else {
      const float lo = centreBounds.lo[bestAxis];
      const float scale = kBins / (centreBounds.hi[bestAxis] - lo);
      auto it = std::partition(ids.begin() + task.begin, ids.begin() + task.end, [&](std::uint32_t id) {
        // Must be the same bin formula as in the counting above, or the sides would differ from
        // those that were costed.
        return std::min(kBins - 1, int((centres[id][bestAxis] - lo) * scale)) <= bestSplit;
      });
      mid = std::uint32_t(it - ids.begin());
      // Both sides must be non-empty, or a child would repeat its parent's range.
      if (mid == task.begin || mid == task.end) mid = task.begin + count / 2;
    }
    // The children are stored side by side, so the parent needs only the left index. A count of
    // zero marks it as an inner node, which is how Traverse tells the two kinds apart.
    const std::uint32_t left = std::uint32_t(m_nodes.size());
    m_nodes.push_back({});
    m_nodes.push_back({});
    m_nodes[task.node].first = left;
    m_nodes[task.node].count = 0;
    stack.push_back({left, task.begin, mid, task.depth + 1});
    stack.push_back({left + 1, mid, task.end, task.depth + 1});
  }

  // Triangles are stored in the final order of ids, so a leaf's range indexes them directly; m_ids
  // leads back to the mesh's own numbering.
  m_tris.resize(n);
  m_ids = ids;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Triangle& t = tris[ids[i]];
    const Vec3f& v0 = pos[t.a];
    const Vec3f e1 = pos[t.b] - pos[t.a], e2 = pos[t.c] - pos[t.a];
    for (int k = 0; k < 3; ++k) {
      m_tris[i].v0[k] = v0[k];
      m_tris[i].e1[k] = e1[k];
      m_tris[i].e2[k] = e2[k];
    }
  }
}

// Walks the tree with a small stack of its own. With AnyHit it returns at the first triangle
// inside the ray's range and leaves hit untouched; otherwise it keeps the nearest one.
template <bool AnyHit>
bool Bvh::Traverse(const Ray& ray, Hit& hit) const {
  if (m_nodes.empty()) return false;
  const float o[3] = {ray.origin.x(), ray.origin.y(), ray.origin.z()};
  const float d[3] = {ray.direction.x(), ray.direction.y(), ray.direction.z()};
  float inv[3];
  for (int k = 0; k < 3; ++k) inv[k] = 1.0f / d[k];  // +-inf for axis-parallel rays is what the slabs want
  float tMax = ray.tMax;
  bool found = false;

  // Returns the distance at which the ray enters the box, or infinity for a miss. It reads tMax by
  // reference, so each hit found makes later tests stricter.
  auto boxEntry = [&](const Node& node) {
    float t0 = ray.tMin, t1 = tMax;
    for (int k = 0; k < 3; ++k) {
      float a = (node.lo[k] - o[k]) * inv[k];
      float b = (node.hi[k] - o[k]) * inv[k];
      // A negative direction meets the hi plane first: from 10 along -1, planes at 2 and 4 give 8
      // and 6, swapped to 6 and 8.
      if (a > b) std::swap(a, b);
      // NaN (0 * inf) compares false and leaves the interval unchanged.
      t0 = a > t0 ? a : t0;
      t1 = b < t1 ? b : t1;
    }
    return t0 <= t1 ? t0 : std::numeric_limits<float>::infinity();
  };

  std::uint32_t stack[kStackSize];
  int top = 0;
  std::uint32_t current = 0;
  if (boxEntry(m_nodes[0]) == std::numeric_limits<float>::infinity()) return false;
  while (true) {
    const Node& node = m_nodes[current];
    if (node.count > 0) {
      for (std::uint32_t i = node.first; i < node.first + node.count; ++i) {
        const Tri& tri = m_tris[i];
        // Moeller-Trumbore, both faces.
        const float px = d[1] * tri.e2[2] - d[2] * tri.e2[1];
        const float py = d[2] * tri.e2[0] - d[0] * tri.e2[2];
        const float pz = d[0] * tri.e2[1] - d[1] * tri.e2[0];
        const float det = tri.e1[0] * px + tri.e1[1] * py + tri.e1[2] * pz;
        // The ray is parallel to the triangle, or the triangle has no area; dividing would give
        // useless numbers.
        if (std::abs(det) < 1e-20f) continue;
        const float invDet = 1.0f / det;
        const float sx = o[0] - tri.v0[0], sy = o[1] - tri.v0[1], sz = o[2] - tri.v0[2];
        const float u = (sx * px + sy * py + sz * pz) * invDet;
        // u and v are the weights of the second and third corners. The point is inside when
        // neither is negative and their sum is at most 1.
        if (u < 0.0f || u > 1.0f) continue;
        const float qx = sy * tri.e1[2] - sz * tri.e1[1];
        const float qy = sz * tri.e1[0] - sx * tri.e1[2];
        const float qz = sx * tri.e1[1] - sy * tri.e1[0];
        const float v = (d[0] * qx + d[1] * qy + d[2] * qz) * invDet;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float t = (tri.e2[0] * qx + tri.e2[1] * qy + tri.e2[2] * qz) * invDet;
        // Both ends are excluded, so of two hits at the same distance the one found first stays.
        if (t > ray.tMin && t < tMax) {
          if (AnyHit) return true;
          tMax = t;
          hit.t = t;
          hit.triangle = m_ids[i];
          hit.u = u;
          hit.v = v;
          found = true;
        }
      }
    } else {
      const std::uint32_t a = node.first, b = node.first + 1;
      float ta = boxEntry(m_nodes[a]);
      float tb = boxEntry(m_nodes[b]);
      std::uint32_t na = a, nb = b;
      // Going to the nearer child first tends to shorten tMax early, so that the farther one can
      // often be dropped untested.
      if (tb < ta) {
        std::swap(ta, tb);
        std::swap(na, nb);
      }
      if (ta != std::numeric_limits<float>::infinity()) {
        if (tb != std::numeric_limits<float>::infinity() && top < kStackSize) stack[top++] = nb;
        current = na;
        continue;
      }
    }
    // Pop the next node that can still hold a nearer hit.
    bool next = false;
    while (top > 0) {
      const std::uint32_t candidate = stack[--top];
      // Tested again because tMax may have shrunk since the push: a box entered at 7 is dropped
      // once a hit at 5 is known.
      if (boxEntry(m_nodes[candidate]) != std::numeric_limits<float>::infinity()) {
        current = candidate;
        next = true;
        break;
      }
    }
    if (!next) break;
  }
  return found;
}

bool Bvh::Intersect(const Ray& ray, Hit& hit) const {
  return Traverse<false>(ray, hit);
}

bool Bvh::Occluded(const Ray& ray) const {
  // Traverse needs a hit to refer to, but the any-hit variant never fills it.
  Hit unused;
  return Traverse<true>(ray, unused);
}

}  // namespace synth

}  // namespace pixolt
