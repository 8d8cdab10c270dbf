#pragma once
// The scene's geometry: one triangle mesh with a normal per vertex (for smooth shading of
// curved surfaces) and a surface index per triangle (which texture and frame it uses).

#include <cstdint>
#include <functional>
#include <vector>

#include <Eigen/Core>

namespace pixolt {

namespace synth {

using Vec3f = Eigen::Vector3f;

struct Triangle {
  std::uint32_t a, b, c;
  std::uint16_t surface;
};

class Mesh {
 public:
  std::uint32_t AddVertex(const Vec3f& position, const Vec3f& normal);
  void AddTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint16_t surface);
  // A planar quad p0 p1 p2 p3 (counter-clockwise seen from its front) with a flat normal.
  void AddQuad(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, const Vec3f& p3, std::uint16_t surface);
  // A flat triangle with its own vertices.
  void AddFlatTriangle(const Vec3f& p0, const Vec3f& p1, const Vec3f& p2, std::uint16_t surface);
  // A grid of (nu + 1) x (nv + 1) vertices at position(i, j), triangulated cell by cell, with
  // normals from the neighbours; the front is the side of d/di x d/dj.
  void AddGrid(int nu, int nv, const std::function<Vec3f(int, int)>& position, std::uint16_t surface);

  const std::vector<Vec3f>& Positions() const { return m_positions; }
  const std::vector<Vec3f>& Normals() const { return m_normals; }
  const std::vector<Triangle>& Triangles() const { return m_triangles; }
  // Geometric (flat) unit normal of a triangle.
  Vec3f FaceNormal(std::uint32_t triangle) const;
  // Shading normal at barycentric (u, v) of a triangle.
  Vec3f ShadingNormal(std::uint32_t triangle, float u, float v) const;
  double Area(std::uint32_t triangle) const;

 private:
  std::vector<Vec3f> m_positions;
  std::vector<Vec3f> m_normals;
  std::vector<Triangle> m_triangles;
};

}  // namespace synth

}  // namespace pixolt
