#include "engine/feature_detector.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace engine {

namespace {

// Round blobs at known sub-pixel centres, on a reduced and a full-size image: each keypoint on a
// blob must sit on its centre, or the orientations and the dense matching disagree by the error.
TEST(FeatureDetector, KeypointsSitOnTheBlobCentres) {
  struct Case {
    double scale;   // reduced / full
    double cx, cy;  // blob centre, full-resolution pixels
  };
  for (const Case& c : {Case{1.0, 100.0, 100.0}, Case{1.0, 100.3, 99.6}, Case{0.5, 201.0, 199.5}}) {
    SCOPED_TRACE(c.scale);
    const int n = int(std::lround(400 * c.scale)) + 1;
    ReducedImage image;
    image.fullWidth = image.fullHeight = 401;
    image.scaleX = image.scaleY = c.scale;
    image.rgb.create(n, n, CV_8UC3);
    // Centre in the reduced image's pixels, centres at integers at both scales.
    const double rx = (c.cx + 0.5) * c.scale - 0.5, ry = (c.cy + 0.5) * c.scale - 0.5;
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const double r2 = (x - rx) * (x - rx) + (y - ry) * (y - ry);
        image.rgb.at<cv::Vec3b>(y, x) =
            cv::Vec3b::all(cv::saturate_cast<uchar>(40 + 180 * std::exp(-r2 / 32.0)));
      }
    FeatureSet features;
    std::vector<Rgb> colours;
    DetectFeatures(image, DetectorOptions(), features, colours);
    int onBlob = 0;
    for (const Keypoint& k : features.keys) {
      if (std::hypot(k.x - c.cx, k.y - c.cy) > 3.0 / c.scale) continue;
      ++onBlob;
      EXPECT_NEAR(k.x, c.cx, 0.08 / c.scale);
      EXPECT_NEAR(k.y, c.cy, 0.08 / c.scale);
    }
    EXPECT_GT(onBlob, 0);
  }
}

}  // namespace

}  // namespace engine

}  // namespace pixolt
