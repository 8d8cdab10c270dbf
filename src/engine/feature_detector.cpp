#include "engine/feature_detector.h"

#include "engine/scale_space_detector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <tuple>

#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace engine {

namespace {

// Offset of the detector's keypoints from the features, in pixels of the image it was given.
constexpr double kDetectorShift = 0.25;

// The detector's octave of a keypoint: -1 for the doubled image, then 0, 1, ... coarser.
int Octave(const cv::KeyPoint& k) {
  return int(std::int8_t(k.octave & 255));
}

// Keeps at most `maxCount` extrema (one a position, before orientation), coarse octaves first
// and the strongest within an octave: a large blob is found again from far more viewpoints than
// a fine one, so the block's tracks grow longer than with the strongest responses of every
// octave. `order` (strongest first) keeps its order.
void SelectExtrema(const std::vector<cv::KeyPoint>& extrema, int maxCount, std::vector<int>& order) {
  if (int(order.size()) <= maxCount) return;
  std::vector<int> byOctave = order;
  std::stable_sort(byOctave.begin(), byOctave.end(),
                   [&](int a, int b) { return Octave(extrema[size_t(a)]) > Octave(extrema[size_t(b)]); });
  std::vector<char> kept(extrema.size(), 0);
  for (int r = 0; r < maxCount; ++r) kept[size_t(byOctave[size_t(r)])] = 1;
  order.erase(std::remove_if(order.begin(), order.end(), [&](int i) { return !kept[size_t(i)]; }),
              order.end());
}

// Strongest first; position, size and angle break ties so the order is complete.
std::vector<int> StrongestFirst(const std::vector<cv::KeyPoint>& kps) {
  std::vector<int> order(kps.size());
  std::iota(order.begin(), order.end(), 0);
  auto key = [&](int i) {
    const cv::KeyPoint& k = kps[size_t(i)];
    return std::make_tuple(-k.response, k.pt.y, k.pt.x, -k.size, k.angle, k.octave);
  };
  std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
  return order;
}

ScaleSpaceOptions DetectionOptions(const DetectorOptions& options) {
  ScaleSpaceOptions o;
  o.contrastThreshold = options.contrastThreshold;
  return o;
}

}  // namespace

void DetectFeatures(const ReducedImage& image, const DetectorOptions& options, FeatureSet& features,
                    std::vector<Rgb>& colours) {
  cv::Mat grey;
  cv::cvtColor(image.rgb, grey, cv::COLOR_RGB2GRAY);
  // Every extremum is found and the selection below is made here, on a complete order, so the
  // kept set does not depend on thread timing; only the kept ones are oriented.
  const ScaleSpaceOptions detection = DetectionOptions(options);
  std::vector<cv::KeyPoint> kept;
  {
    ScaleSpace space(grey, detection);
    const std::vector<cv::KeyPoint> extrema = space.Extrema();
    std::vector<int> order = StrongestFirst(extrema);
    SelectExtrema(extrema, options.maxFeatures, order);
    std::vector<cv::KeyPoint> selected;
    selected.reserve(order.size());
    for (int i : order) selected.push_back(extrema[size_t(i)]);
    const std::vector<cv::KeyPoint> oriented = space.Orient(selected);
    for (int i : StrongestFirst(oriented)) kept.push_back(oriented[size_t(i)]);
  }
  const int n = int(kept.size());
  // The library's SIFT describes the kept keypoints on the pyramid they were found on.
  cv::Mat desc;
  if (n > 0) {
    cv::SIFT::create(0, detection.layers, detection.contrastThreshold, detection.edgeThreshold,
                     detection.sigma, CV_8U)
        ->compute(grey, kept, desc);
    CV_Assert(desc.rows == n);
  }

  FeatureSet out;
  out.width = image.fullWidth;
  out.height = image.fullHeight;
  out.scale = float(std::sqrt(image.scaleX * image.scaleY));
  out.keys.resize(n);
  out.descriptors.resize(size_t(n) * kDescriptorSize);
  colours.assign(n, Rgb{0, 0, 0});
  for (int r = 0; r < n; ++r) {
    const cv::KeyPoint& k = kept[size_t(r)];
    Keypoint& o = out.keys[r];
    const cv::Point2d at = FeaturePosition(k, image);
    o.x = float(at.x);
    o.y = float(at.y);
    o.size = float(k.size / out.scale);
    o.angle = k.angle;
    const std::uint8_t* src = desc.ptr<std::uint8_t>(r);
    std::copy(src, src + kDescriptorSize, out.descriptors.begin() + size_t(r) * kDescriptorSize);
    const int px = std::clamp(int(std::lround(k.pt.x)), 0, image.rgb.cols - 1);
    const int py = std::clamp(int(std::lround(k.pt.y)), 0, image.rgb.rows - 1);
    const cv::Vec3b c = image.rgb.at<cv::Vec3b>(py, px);
    colours[r] = Rgb{c[0], c[1], c[2]};
  }
  features = std::move(out);
}

cv::Point2d FeaturePosition(const cv::KeyPoint& k, const ReducedImage& image) {
  // Pixel centres sit at integers at both scales. The detector doubles the image with pixel
  // centres at half-pixel offsets but halves its keypoints as if they sat at integers, so its
  // positions are a quarter pixel right of and below the features. Left in, the orientations
  // absorb the shift and the dense matching, which compares the pixels themselves, disagrees
  // with the tie points by up to half a pixel between photographs taken on opposite headings.
  return {(k.pt.x - kDetectorShift + 0.5) / image.scaleX - 0.5,
          (k.pt.y - kDetectorShift + 0.5) / image.scaleY - 0.5};
}

int DetectAndWriteFeatures(const std::string& imagePath, long long maxPixels,
                           const DetectorOptions& options) {
  ReducedImage image;
  if (!ReadReducedImage(imagePath, maxPixels, image)) return -1;
  FeatureSet features;
  std::vector<Rgb> colours;
  DetectFeatures(image, options, features, colours);
  image.rgb.release();
  if (!WriteKeyFile(ReplaceExtension(imagePath, "key"), features)) return -1;
  if (!WriteRgbFile(ReplaceExtension(imagePath, "keyRGB"), colours)) return -1;
  return int(features.keys.size());
}

}  // namespace engine

}  // namespace pixolt
