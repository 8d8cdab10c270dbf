#pragma once
// Renders one photograph of the scene through the lens (distortion included), in linear light,
// then gamma-encoded with optional sensor noise. Anti-aliasing: textures are pre-filtered over
// each pixel's footprint, and every pixel near an edge (of an object, a target quadrant, a sun
// shadow, a depth step) is supersampled with n x n jittered rays, each finding its own surface,
// target quadrant and shadow; the texture is looked up once per surface a pixel sees.
// Rows run in parallel; the result does not depend on the number of threads.

#include <cstdint>

#include <opencv2/core.hpp>

#include "geometry/orientation.h"
#include "synth/lens.h"
#include "synth/scene.h"

namespace pixolt {

namespace synth {

struct RenderSettings {
  int supersampling = 2;
  double noiseSigma = 0.0;  // 8-bit levels
  std::uint64_t seed = 1;   // with the image index: jitter and noise
  int imageIndex = 0;
  int threads = 0;  // 0: all cores
};

// The photograph (8-bit BGR, the lens's raster) of the camera `orientation` (exterior, and the
// interior of the ideal camera: focal length and principal point of `lens`).
cv::Mat Render(const Scene& scene, const Lens& lens, const COrientation& orientation,
               const RenderSettings& settings);

// Radiance leaving a surface point towards the viewer (linear RGB), for a sampling footprint
// in metres: albedo times sun (if not shadowed) and sky light.
Eigen::Vector3f SurfaceRadiance(const Scene& scene, const SceneHit& hit, double footprint);
// Direct sunlight reaching a surface point: cosine of incidence, 0 in shadow.
float SunLight(const Scene& scene, const SceneHit& hit);
// Albedo under sky light and the given direct sunlight, for a surface of normal n.
Eigen::Vector3f Shade(const Scene& scene, const Eigen::Vector3f& albedo, const Eigen::Vector3f& normal,
                      float sunLight);
// Linear [0, 1+] -> 8-bit sRGB level as a real number.
float EncodeSrgb(float linear);

}  // namespace synth

}  // namespace pixolt
