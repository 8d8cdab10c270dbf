#pragma once
// Extrema of the difference-of-Gaussians scale space (Lowe 2004) with their dominant orientations,
// as keypoints OpenCV's SIFT describes unchanged: the same pyramid (doubled image, three layers an
// octave, sigma 1.6), positions in its pixel convention and the octave field packed as it packs it.
//
// It differs from the library's own detector where that one drops stable blobs: extrema are taken
// up to one pixel of the octave from the borders instead of five, and the refinement moves in
// position only and keeps an extremum whose fit stays within a pixel and a half of the sample
// (and of its layer in scale), so that blobs between two layers or two samples are not lost.

#include <vector>

#include <opencv2/core.hpp>

namespace pixolt {

namespace engine {

struct ScaleSpaceOptions {
  int layers = 3;                   // detection layers per octave
  double contrastThreshold = 0.02;  // over the layers, on intensities in [0, 1]
  double edgeThreshold = 10.0;      // largest ratio of the principal curvatures
  double sigma = 1.6;               // blur of an octave's first layer, in its pixels
  int border = 1;                   // octave pixels left out at every border
  double maxOffset = 1.5;           // farthest fit from its sample, in samples and layers
};

// Keypoints of an 8-bit grey image, one per dominant orientation, in no particular order: a
// caller that needs a repeatable order sorts them. Deterministic for any thread count.
std::vector<cv::KeyPoint> DetectScaleSpaceExtrema(const cv::Mat& grey, const ScaleSpaceOptions& options);

}  // namespace engine

}  // namespace pixolt
