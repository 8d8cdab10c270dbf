/*
 * Builds an indexed triangle mesh by appending, and answers normal and area queries on it.
 * Positions and normals grow together in AddVertex, so one index addresses both arrays, and the
 * shape builders go through it and AddTriangle. The order of a triangle's corners sets its front,
 * which FaceNormal reads back with a cross product.
 */
#include "synth/mesh.h"

#include <algorithm>

#include <Eigen/Geometry>

namespace pixolt {

namespace synth {

std::uint32_t Mesh::AddVertex(const Vec3f& position, const Vec3f& normal) {
  m_positions.push_back(position);
  m_normals.push_back(normal);
  return std::uint32_t(m_positions.size() - 1);
}

// Indices are stored unchecked; their vertices must exist before a query such as Area reads them.
void Mesh::AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint16_t surface) {
  m_triangles.push_back({a, b, c, surface});
}

void Mesh::AddQuad(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3,
                   std::uint16_t surface) {
  // Taken from p0, p1 and p2 alone, so p3 has to lie in their plane.
  const Vec3f n = (p1 - p0).cross(p2 - p0).normalized();
  const std::uint32_t a = AddVertex(p0, n), b = AddVertex(p1, n), c = AddVertex(p2, n), d = AddVertex(p3, n);
  AddTriangle(a, b, c, surface);
  AddTriangle(a, c, d, surface);
}

void Mesh::AddFlatTriangle(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, std::uint16_t surface) {
  const Vec3f n = (p1 - p0).cross(p2 - p0).normalized();
  // C++ leaves the order of these AddVertex calls open: the numbering may vary, but each index
  // still lands on its own corner and the winding holds.
  AddTriangle(AddVertex(p0, n), AddVertex(p1, n), AddVertex(p2, n), surface);
}

void Mesh::AddGrid(int nu, int nv, const std::function<Vec3f(int, int)>& position, std::uint16_t surface) {
  const std::uint32_t first = std::uint32_t(m_positions.size());
  // All nodes are evaluated first, once each, because a normal needs the neighbours on both sides.
  std::vector<Vec3f> grid(std::size_t(nu + 1) * (nv + 1));
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) grid[std::size_t(j) * (nu + 1) + i] = position(i, j);
  auto at = [&](int i, int j) -> const Vec3f& { return grid[std::size_t(j) * (nu + 1) + i]; };
  for (int j = 0; j <= nv; ++j) {
    for (int i = 0; i <= nu; ++i) {
      // Central difference inside, one-sided at the border where the index is clamped; the
      // differing lengths vanish when n is normalised.
      const Vec3f du = at(std::min(i + 1, nu), j) - at(std::max(i - 1, 0), j);
      const Vec3f dv = at(i, std::min(j + 1, nv)) - at(i, std::max(j - 1, 0));
      Vec3f n = du.cross(dv);
      const float len = n.norm();
      n = len > 0.0f ? Vec3f(n / len) : Vec3f(0.0f, 0.0f, 1.0f);
      AddVertex(at(i, j), n);
    }
  }
  for (int j = 0; j < nv; ++j) {
    for (int i = 0; i < nu; ++i) {
      // With nu = 2, cell (1, 0) gets v00 = first + 1, v10 = first + 2, v01 = first + 4 and v11 =
      // first + 5.
      const std::uint32_t v00 = first + std::uint32_t(j * (nu + 1) + i);
      const std::uint32_t v10 = v00 + 1, v01 = v00 + std::uint32_t(nu + 1), v11 = v01 + 1;
      // Alternate the diagonal so that the triangulation has no preferred direction.
      if ((i + j) % 2 == 0) {
        AddTriangle(v00, v10, v11, surface);
        AddTriangle(v00, v11, v01, surface);
      } else {
        AddTriangle(v00, v10, v01, surface);
        AddTriangle(v10, v11, v01, surface);
      }
    }
  }
}

Vec3f Mesh::FaceNormal(std::uint32_t triangle) const {
  const Triangle& t = m_triangles[triangle];
  const Vec3f n = (m_positions[t.b] - m_positions[t.a]).cross(m_positions[t.c] - m_positions[t.a]);
  const float len = n.norm();
  return len > 0.0f ? Vec3f(n / len) : Vec3f(0.0f, 0.0f, 1.0f);
}

Vec3f Mesh::ShadingNormal(std::uint32_t triangle, float u, float v) const {
  const Triangle& t = m_triangles[triangle];
  // u weighs b and v weighs c, so (0, 0) is corner a. Opposing normals can cancel out, hence the
  // flat normal as fallback.
  Vec3f n = (1.0f - u - v) * m_normals[t.a] + u * m_normals[t.b] + v * m_normals[t.c];
  const float len = n.norm();
  return len > 0.0f ? Vec3f(n / len) : FaceNormal(triangle);
}

double Mesh::Area(std::uint32_t triangle) const {
  const Triangle& t = m_triangles[triangle];
  return 0.5 *
         double((m_positions[t.b] - m_positions[t.a]).cross(m_positions[t.c] - m_positions[t.a]).norm());
}

}  // namespace synth

}  // namespace pixolt
