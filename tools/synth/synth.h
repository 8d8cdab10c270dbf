#pragma once
// The scene synthesiser: photographs of a ray-cast scene with EXIF, the true camera passport
// and the ground truth (orientations, control points, their pixels, the true surface), for
// tests, demos and accuracy benchmarks. Deterministic for a seed.
//
// OUTDIR/images/IMG_0000.jpg ...    photographs (lens distortion and principal-point offset
//                                    of the options, anti-aliased, optional noise, JPEG)
// OUTDIR/passport.cvc               the true camera
// OUTDIR/truth/cameras.txt, gcp.txt, gcp_pixels.txt, surface.vtp, surface.ply, scene.json

#include <functional>
#include <string>
#include <vector>

#include "synth/options.h"
#include "synth/truth.h"

namespace pixolt {

namespace synth {

struct Result {
  std::vector<ImageTruth> images;
  std::vector<ControlPoint> controlPoints;
  std::vector<Observation> observations;
  std::string passportPath;
  int surfacePoints = 0;
  double surfaceSpacing = 0.0;
  // Seconds spent, for the benchmark.
  double sceneSeconds = 0.0, renderSeconds = 0.0, surfaceSeconds = 0.0;
};

// Progress: called after each photograph with (done, total).
using Progress = std::function<void(int, int)>;

// Makes everything in options.outDir (created when missing). Photographs and surface files of an
// earlier run in the same folder that this run does not rewrite are removed; nothing else is
// touched. Throws synth::Error for bad options or a failed write.
Result Run(const Options& options, const Progress& progress = nullptr);

// File name of the i-th photograph: "IMG_0000.jpg", ...
std::string ImageName(int index);

}  // namespace synth

}  // namespace pixolt
