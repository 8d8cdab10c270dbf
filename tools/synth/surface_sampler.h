#pragma once
// The true surface as a dense coloured point cloud, for measuring the accuracy and completeness
// of a dense reconstruction: points spread evenly over every surface that at least one
// photograph sees, coloured as the photographs show them (sunlit albedo, sRGB), with their
// normals and the number of photographs that see each point.
//
// Point data arrays: "RGB" (3 unsigned bytes), "Normals" (3 floats), "Views" (unsigned byte).

#include <string>
#include <vector>

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include "synth/lens.h"
#include "synth/scene.h"
#include "synth/truth.h"

namespace pixolt {

namespace synth {

struct SurfaceSampling {
  vtkSmartPointer<vtkPolyData> cloud;  // local frame, one vertex cell per point
  double spacing = 0.0;                // mean distance between neighbouring points, metres
};

// Samples the surfaces seen by the photographs with about `maxPoints` points at most and no
// denser than `minSpacing`. Deterministic for the seed.
SurfaceSampling SampleSurface(const Scene& scene, const Lens& lens, const std::vector<ImageTruth>& images,
                              double minSpacing, int maxPoints, std::uint64_t seed, int threads);

// Writes the cloud as VTK XML poly data (with the origin recorded) and as binary PLY (local
// frame; the origin in a comment). Throws synth::Error on failure.
void WriteSurfaceFiles(const SurfaceSampling& sampling, const std::string& vtpPath,
                       const std::string& plyPath, const std::array<double, 3>& origin);

}  // namespace synth

}  // namespace pixolt
