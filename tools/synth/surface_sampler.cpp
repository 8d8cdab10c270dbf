/*
 * Scatters points over the scene's triangles at a steady density, keeps those that photographs
 * see, colours them and writes the cloud out. SampleSurface first marks the triangles InSomeView
 * accepts and adds up their area, which fixes the spacing; a second parallel pass draws points on
 * the marked triangles and tests each against every photograph. Each chunk of triangles fills its
 * own list, and the lists are joined in order into VTK arrays. WriteSurfaceFiles then takes that
 * cloud and saves it as VTP and PLY, both in the local frame with the origin recorded beside the
 * points.
 */
#include "synth/surface_sampler.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <omp.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkPLYWriter.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkUnsignedCharArray.h>

#include "geometry/vtp_io.h"
#include "support/atomic_file.h"
#include "synth/options.h"
#include "synth/random.h"
#include "synth/renderer.h"
#include "synth/truth_files.h"

namespace pixolt {

namespace synth {

namespace {

// One kept point, already in the precision of the output arrays. The chunks hold these until the
// total is known, and views is at least 1 because unseen points are dropped earlier.
struct Sample {
  Eigen::Vector3f position;
  Eigen::Vector3f normal;
  std::array<unsigned char, 3> rgb;
  unsigned char views;
};

// True when some photograph could see part of the triangle: a cheap test on its corners and
// centroid, without occlusion.
bool InSomeView(const Lens& lens, const std::vector<ImageTruth>& images, const Eigen::Vector3d* corners) {
  const Eigen::Vector3d centroid = (corners[0] + corners[1] + corners[2]) / 3.0;
  // The frame is widened by a tenth of its longer side, 32 pixels for 320 x 240, so a triangle
  // that reaches into the picture with its corners just outside is still accepted.
  const double margin = 0.1 * std::max(lens.Width(), lens.Height());
  for (const ImageTruth& image : images) {
    for (int k = 0; k < 4; ++k) {
      Eigen::Vector2d px;
      if (!ProjectToPhotograph(lens, image.orientation, k < 3 ? corners[k] : centroid, px)) continue;
      if (px.x() > -margin && px.y() > -margin && px.x() < lens.Width() + margin &&
          px.y() < lens.Height() + margin) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

SurfaceSampling SampleSurface(const Scene& scene, const Lens& lens, const std::vector<ImageTruth>& images,
                              double minSpacing, int maxPoints, std::uint64_t seed, int threads) {
  const Mesh& mesh = scene.mesh;
  const auto& tris = mesh.Triangles();
  const auto& pos = mesh.Positions();
  const int n = int(tris.size());
  if (threads <= 0) threads = omp_get_max_threads();

  // Triangles that some photograph may see, and their area.
  std::vector<unsigned char> candidate(n, 0);
  double area = 0.0;
#pragma omp parallel for schedule(dynamic, 4096) reduction(+ : area) num_threads(threads)
  for (int i = 0; i < n; ++i) {
    const Eigen::Vector3d corners[3] = {pos[tris[i].a].cast<double>(), pos[tris[i].b].cast<double>(),
                                        pos[tris[i].c].cast<double>()};
    if (InSomeView(lens, images, corners)) {
      candidate[i] = 1;
      area += mesh.Area(std::uint32_t(i));
    }
  }
  SurfaceSampling result;
  // Only the marked triangles share the point budget: 400 square metres and 40000 points give
  // sqrt(0.01) = 0.1 m, or 100 points per square metre. With no marked triangle the area is zero
  // and the spacing is minSpacing, which must therefore be positive for the density to be finite.
  result.spacing = std::max(minSpacing, std::sqrt(area / std::max(1, maxPoints)));
  const double density = 1.0 / (result.spacing * result.spacing);

  // Fixed chunks, concatenated in order, keep the output independent of the thread count.
  const int chunk = 8192;
  // Rounds up so that the last, partly filled chunk is included: 20000 triangles give 3 chunks,
  // and an empty mesh gives none.
  const int chunks = (n + chunk - 1) / chunk;
  std::vector<std::vector<Sample>> parts(chunks);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
  for (int c = 0; c < chunks; ++c) {
    std::vector<Sample>& out = parts[c];
    for (int i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) {
      if (!candidate[i]) continue;
      const Triangle& t = tris[i];
      const double expected = mesh.Area(std::uint32_t(i)) * density;
      // The random numbers depend on the seed and the triangle's index alone, not on which thread
      // gets there first. Reordering the triangles of the mesh therefore moves the points.
      const std::uint64_t key = Hash(seed, 0x5eedu, std::uint64_t(i));
      int count = int(expected);
      // The fraction becomes a chance of one more point: 2.3 expected points give 2, and a third
      // when the draw is below 0.3. Plain rounding would leave finely meshed surfaces, with far
      // less than one point per triangle, empty.
      if (ToUnit(key) < expected - count) ++count;
      const Eigen::Vector3d a = pos[t.a].cast<double>(), b = pos[t.b].cast<double>(),
                            cc = pos[t.c].cast<double>();
      Eigen::Vector3f faceNormal = mesh.FaceNormal(std::uint32_t(i));
      for (int k = 0; k < count; ++k) {
        const std::uint64_t h = Hash(key, std::uint64_t(k));
        double u = ToUnit(h), v = ToUnit(Mix64(h));
        // Folds the far half of the unit square back into the triangle, so 0.8 and 0.6 become 0.2
        // and 0.4. The points stay evenly spread and no draw is thrown away.
        if (u + v > 1.0) {
          u = 1.0 - u;
          v = 1.0 - v;
        }
        const Eigen::Vector3d p = a + u * (b - a) + v * (cc - a);
        // Counted from both sides: a wall is seen from whichever side the cameras are on.
        int views = 0;
        Eigen::Vector3d normal = faceNormal.cast<double>();
        // The back is tried only when no photograph sees the front, so the count belongs to one
        // side and is never a sum of both.
        for (int side = 0; side < 2 && views == 0; ++side) {
          const Eigen::Vector3d nrm = side == 0 ? normal : Eigen::Vector3d(-normal);
          for (const ImageTruth& image : images) {
            Eigen::Vector2d px;
            // The point is lifted slightly off the surface towards the side being tested, so that
            // its own triangle does not stand between it and the camera.
            if (SeesPoint(scene, lens, image.orientation, p + nrm * 1e-4, nrm, px)) ++views;
          }
          if (views > 0) normal = nrm;
        }
        // Hidden points are dropped after the spacing was chosen, so the cloud usually ends up
        // smaller than the budget.
        if (views == 0) continue;
        SceneHit hit;
        hit.point = p;
        hit.surface = t.surface;
        hit.t = 0.0;
        hit.faceNormal = normal.cast<float>();
        Eigen::Vector3f shading = mesh.ShadingNormal(std::uint32_t(i), float(u), float(v));
        // The interpolated normal is turned to the side the photographs see; otherwise a wall seen
        // from behind would be shaded and stored facing away from the cameras.
        if (shading.dot(hit.faceNormal) < 0.0f) shading = -shading;
        hit.normal = shading;
        const Eigen::Vector3f radiance = SurfaceRadiance(scene, hit, result.spacing);
        Sample s;
        // Positions stay local because they are stored as floats: near 5000000 a float moves in
        // steps of half a metre.
        s.position = p.cast<float>();
        s.normal = shading;
        for (int ch = 0; ch < 3; ++ch) s.rgb[ch] = cv::saturate_cast<unsigned char>(EncodeSrgb(radiance[ch]));
        // Capped to fit a byte: 300 views are stored as 255, where a bare cast would wrap to 44.
        s.views = static_cast<unsigned char>(std::min(views, 255));
        out.push_back(s);
      }
    }
  }

  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToFloat();
  points->SetNumberOfPoints(vtkIdType(total));
  auto rgb = vtkSmartPointer<vtkUnsignedCharArray>::New();
  rgb->SetName("RGB");
  rgb->SetNumberOfComponents(3);
  rgb->SetNumberOfTuples(vtkIdType(total));
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetName("Normals");
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(vtkIdType(total));
  auto views = vtkSmartPointer<vtkUnsignedCharArray>::New();
  views->SetName("Views");
  views->SetNumberOfTuples(vtkIdType(total));
  // Runs on across the chunks, so that a point has the same index in all four arrays.
  vtkIdType id = 0;
  for (const auto& part : parts) {
    for (const Sample& s : part) {
      points->SetPoint(id, s.position.x(), s.position.y(), s.position.z());
      rgb->SetTypedTuple(id, s.rgb.data());
      normals->SetTypedTuple(id, s.normal.data());
      views->SetValue(id, s.views);
      ++id;
    }
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->AllocateExact(vtkIdType(total), vtkIdType(total));
  // Each point needs a vertex cell of its own, since points without cells are not drawn.
  for (vtkIdType i = 0; i < vtkIdType(total); ++i) cells->InsertNextCell(1, &i);
  result.cloud = vtkSmartPointer<vtkPolyData>::New();
  result.cloud->SetPoints(points);
  result.cloud->SetVerts(cells);
  result.cloud->GetPointData()->AddArray(rgb);
  result.cloud->GetPointData()->SetScalars(rgb);
  result.cloud->GetPointData()->SetNormals(normals);
  result.cloud->GetPointData()->AddArray(views);
  return result;
}

void WriteSurfaceFiles(const SurfaceSampling& sampling, const std::string& vtpPath,
                       const std::string& plyPath, const std::array<double, 3>& origin) {
  if (!geometry::WriteVtpPolyData(sampling.cloud, vtpPath,
                                  geometry::Point3(origin[0], origin[1], origin[2]))) {
    throw Error("Cannot write " + vtpPath);
  }
  // The PLY is built under a temporary name, and the callback's result tells whether it may take
  // the place of plyPath.
  const bool ok = support::ReplaceFileAtomically(plyPath, [&](const std::string& temp) {
    // VTK's PLY writer appends ".ply" to a name without it.
    const std::string named = temp + ".ply";
    auto writer = vtkSmartPointer<vtkPLYWriter>::New();
    writer->SetFileName(named.c_str());
    writer->SetInputData(sampling.cloud);
    writer->SetFileTypeToBinary();
    // Must match the name given to the colour array in SampleSurface, or the PLY loses its
    // colours.
    writer->SetArrayName("RGB");
    writer->SetColorModeToDefault();
    writer->AddComment("Pixolt synthetic scene: true surface in the local frame");
    writer->AddComment("origin " + FormatFixed(origin[0], 6) + " " + FormatFixed(origin[1], 6) + " " +
                       FormatFixed(origin[2], 6));
    std::error_code ec;
    const bool written = writer->Write() == 1 && writer->GetErrorCode() == 0;
    // Moves the file back to the name the caller handed out, which is the one it will look for.
    if (written) std::filesystem::rename(named, temp, ec);
    if (!written || ec) std::filesystem::remove(named, ec);
    return written && !ec;
  });
  if (!ok) throw Error("Cannot write " + plyPath);
}

}  // namespace synth

}  // namespace pixolt
