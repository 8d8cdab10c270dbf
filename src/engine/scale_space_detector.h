#pragma once
// Extrema of the difference-of-Gaussians scale space (Lowe 2004) and their dominant orientations,
// as keypoints OpenCV's SIFT describes unchanged: the same pyramid (doubled image, three layers an
// octave, sigma 1.6), positions in its pixel convention and the octave field packed as it packs it.
//
// It keeps blobs the library's own detector drops. A fit beyond half a sample moves to the
// neighbouring sample there; a blob midway between two samples then swings between them until
// the library gives up, so here a fit moves only beyond moveOffset, which gives the two samples
// an overlap to settle in. Extrema are also taken up to one octave pixel from the borders
// instead of five.

#include <memory>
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
  double moveOffset = 0.6;          // a fit further from its sample (or layer) moves on
};

// The scale space of one 8-bit grey image, kept while its extrema are found and oriented.
class ScaleSpace {
 public:
  ScaleSpace(const cv::Mat& grey, const ScaleSpaceOptions& options);
  ~ScaleSpace();
  ScaleSpace(const ScaleSpace&) = delete;
  ScaleSpace& operator=(const ScaleSpace&) = delete;

  // One keypoint per extremum, without an angle; class_id names it for Orient. In no particular
  // order, and the same for any thread count.
  std::vector<cv::KeyPoint> Extrema();

  // A keypoint per dominant orientation of each of the given extrema, in their order.
  std::vector<cv::KeyPoint> Orient(const std::vector<cv::KeyPoint>& extrema) const;

 private:
  struct Data;
  ScaleSpaceOptions m_options;
  std::unique_ptr<Data> m_data;
};

}  // namespace engine

}  // namespace pixolt
