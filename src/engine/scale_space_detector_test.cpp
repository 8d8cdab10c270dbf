#include "engine/scale_space_detector.h"

#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace pixolt {

namespace engine {

namespace {

// A dark square with one bright Gaussian blob of standard deviation `s` at (cx, cy) in the
// keypoints' convention (the doubled image's samples at half pixels, positions a quarter pixel
// right of and below the pixel centres).
cv::Mat Blob(int n, double cx, double cy, double s) {
  cv::Mat img(n, n, CV_8UC1);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
      img.at<uchar>(y, x) = cv::saturate_cast<uchar>(40 + 180 * std::exp(-r2 / (2 * s * s)));
    }
  return img;
}

// Blobs of several sizes, on a sample of their octave and between two samples: each is found,
// and every keypoint on it sits at its centre and near its size (a blob at the boundary of two
// octaves may be found in both).
TEST(ScaleSpace, FindsEachBlobAtItsCentreAndSize) {
  struct Case {
    double s;       // blob's standard deviation, pixels
    double offset;  // of the centre from a sample of the blob's octave, in its samples
  };
  for (const Case& c : {Case{2.0, 0.0}, Case{2.0, 0.5}, Case{3.0, 0.5}, Case{5.0, 0.0}, Case{5.0, 0.5},
                        Case{8.0, 0.25}, Case{8.0, 0.5}}) {
    SCOPED_TRACE(testing::Message() << "s " << c.s << " offset " << c.offset);
    // The octave whose layers hold the blob's scale (1.6 to 3.2 of its samples).
    const double spacing = std::ldexp(1.0, int(std::floor(std::log2(c.s / 1.6))));
    const double centre = 100 * spacing + c.offset * spacing;
    const cv::Mat img = Blob(int(std::lround(200 * spacing)) + 1, centre - 0.25, centre - 0.25, c.s);
    ScaleSpace space(img, ScaleSpaceOptions());
    int near = 0;
    for (const cv::KeyPoint& k : space.Extrema()) {
      if (std::hypot(k.pt.x - centre, k.pt.y - centre) > c.s) continue;
      ++near;
      EXPECT_NEAR(k.pt.x, centre, 0.05 * c.s);
      EXPECT_NEAR(k.pt.y, centre, 0.05 * c.s);
      EXPECT_NEAR(k.size / 2, c.s, 0.2 * c.s);
    }
    EXPECT_GE(near, 1);
  }
}

// The gradients of a blob stretched along one axis run across it: its orientations (the
// library's convention, degrees counted clockwise) lie across that axis, either way.
TEST(ScaleSpace, OrientsAcrossTheLongAxis) {
  struct Case {
    double sx, sy;    // the blob's standard deviations
    double expected;  // orientation, modulo 180 degrees
  };
  for (const Case& c : {Case{6.0, 3.5, 90.0}, Case{3.5, 6.0, 0.0}}) {
    SCOPED_TRACE(c.expected);
    cv::Mat img(201, 201, CV_8UC1);
    for (int y = 0; y < img.rows; ++y)
      for (int x = 0; x < img.cols; ++x) {
        const double dx = (x - 100) / c.sx, dy = (y - 100) / c.sy;
        img.at<uchar>(y, x) = cv::saturate_cast<uchar>(40 + 180 * std::exp(-(dx * dx + dy * dy) / 2));
      }
    ScaleSpace space(img, ScaleSpaceOptions());
    std::vector<cv::KeyPoint> extrema;
    for (const cv::KeyPoint& k : space.Extrema())
      if (std::hypot(k.pt.x - 100, k.pt.y - 100) < 2) extrema.push_back(k);
    ASSERT_EQ(extrema.size(), 1u);
    EXPECT_EQ(extrema[0].angle, -1);
    const std::vector<cv::KeyPoint> oriented = space.Orient(extrema);
    ASSERT_FALSE(oriented.empty());
    for (const cv::KeyPoint& k : oriented) {
      EXPECT_EQ(k.pt, extrema[0].pt);
      EXPECT_EQ(k.octave, extrema[0].octave);
      const double d = std::fmod(k.angle - c.expected + 360.0, 180.0);
      EXPECT_LT(std::min(d, 180.0 - d), 10.0) << k.angle;
    }
  }
}

}  // namespace

}  // namespace engine

}  // namespace pixolt
