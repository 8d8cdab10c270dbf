#include "engine/feature_detector.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/core/utility.hpp>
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

// The features of a textured image are the same, in the same order, whatever the thread count,
// with a budget that cuts into them as well.
TEST(FeatureDetector, SameFeaturesOnAnyThreadCount) {
  ReducedImage image;
  image.fullWidth = 640;
  image.fullHeight = 480;
  image.scaleX = image.scaleY = 1.0;
  cv::Mat noise(480, 640, CV_8UC3);
  cv::RNG rng(7);
  rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
  cv::GaussianBlur(noise, image.rgb, cv::Size(), 2.0);
  cv::normalize(image.rgb, image.rgb, 0, 255, cv::NORM_MINMAX);
  const int threads = cv::getNumThreads();
  for (int budget : {8000, 300}) {
    SCOPED_TRACE(budget);
    DetectorOptions options;
    options.maxFeatures = budget;
    FeatureSet one, many;
    std::vector<Rgb> colours;
    cv::setNumThreads(1);
    DetectFeatures(image, options, one, colours);
    cv::setNumThreads(4);
    DetectFeatures(image, options, many, colours);
    ASSERT_GT(one.keys.size(), 100u);
    ASSERT_EQ(one.keys.size(), many.keys.size());
    for (size_t i = 0; i < one.keys.size(); ++i) {
      EXPECT_EQ(one.keys[i].x, many.keys[i].x);
      EXPECT_EQ(one.keys[i].y, many.keys[i].y);
      EXPECT_EQ(one.keys[i].angle, many.keys[i].angle);
    }
    EXPECT_EQ(one.descriptors, many.descriptors);
  }
  cv::setNumThreads(threads);
}

}  // namespace

}  // namespace engine

}  // namespace pixolt
