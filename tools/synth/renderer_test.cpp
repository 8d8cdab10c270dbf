/*
 * Checks the renderer mostly end to end: each of the first three tests runs the whole generator
 * into a temporary folder, with option sets copied from one another so that one chosen property
 * differs, then reads the written files back and compares them. Distortion, seed, thread count and
 * noise are covered that way, while the last test calls the gamma encoding directly. Since
 * photographs pass through JPEG files, image content is compared with tolerances, and only the
 * thread test demands identical bytes.
 */
#include "synth/renderer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <opencv2/imgproc.hpp>

#include "passport/camera_passport.h"
#include "synth/synth.h"
#include "synth/synth_test_util.h"
#include "testing/test_env.h"

namespace pixolt {

namespace synth {
namespace {

// Mean absolute grey-level difference over a mask.
double MeanAbsDiff(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
  // The images must match in size. The mean runs over nonzero mask pixels only, so black borders
  // left by undistortion do not count.
  cv::Mat ga, gb, diff;
  cv::cvtColor(a, ga, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, gb, cv::COLOR_BGR2GRAY);
  cv::absdiff(ga, gb, diff);
  return cv::mean(diff, mask)[0];
}

TEST(RendererTest, UndistortingAPhotographGivesTheIdealRendering) {
  pixolt::test::TempDir dir;
  Options distorted = test::SmallOptions(Layout::Nadir, (dir / "distorted").string(), 640, 480, 1);
  distorted.distortion = {-0.12, 0.03, 0.001, -0.0015, 0.0};
  distorted.ppOffsetX = 7.0;
  distorted.ppOffsetY = -5.0;
  // Copied after the principal point offsets are set, so both runs share the same ideal camera and
  // differ only in distortion.
  Options ideal = distorted;
  ideal.outDir = (dir / "ideal").string();
  ideal.distortion = {};
  synth::Run(distorted);
  synth::Run(ideal);

  CCVCCameraPassport passport;
  ASSERT_TRUE(passport.Open((dir / "distorted" / "passport.cvc").string()));
  ASSERT_TRUE(passport.HasDistortion());
  const cv::Mat photo = cv::imread((dir / "distorted" / "images" / "IMG_0000.jpg").string());
  const cv::Mat reference = cv::imread((dir / "ideal" / "images" / "IMG_0000.jpg").string());
  ASSERT_FALSE(photo.empty());
  ASSERT_FALSE(reference.empty());
  const cv::Mat undistorted = passport.Undistort(photo);
  ASSERT_EQ(undistorted.size(), reference.size());

  // Away from the black border: where a white frame stays white through the same undistortion.
  cv::Mat mask = passport.Undistort(cv::Mat(photo.size(), CV_8UC3, cv::Scalar::all(255)));
  cv::cvtColor(mask, mask, cv::COLOR_BGR2GRAY);
  cv::threshold(mask, mask, 250, 255, cv::THRESH_BINARY);
  // An empty kernel means 3 x 3, so four passes strip four pixels from the mask's rim, where
  // interpolation mixes in the black border.
  cv::erode(mask, mask, cv::Mat(), cv::Point(-1, -1), 4);
  // Guards against a nearly empty mask, over which the averages below would say little.
  ASSERT_GT(cv::countNonZero(mask), photo.total() / 2);

  const double after = MeanAbsDiff(undistorted, reference, mask);
  const double before = MeanAbsDiff(photo, reference, mask);
  EXPECT_LT(after, 3.0);
  // The check has teeth: the distortion itself makes a large difference.
  EXPECT_GT(before, 3.0 * after);
}

TEST(RendererTest, SameSeedSamePhotographsWhateverTheThreads) {
  pixolt::test::TempDir dir;
  Options a = test::SmallOptions(Layout::Orbit, (dir / "a").string(), 240, 180, 2);
  a.noiseSigma = 2.0;
  // One thread against four: noise is hashed from seed, image and pixel, so the schedule cannot
  // alter a byte.
  a.threads = 1;
  Options b = a;
  b.outDir = (dir / "b").string();
  b.threads = 4;
  Options c = a;
  c.outDir = (dir / "c").string();
  c.seed = 2;
  synth::Run(a);
  synth::Run(b);
  synth::Run(c);
  for (const char* file : {"images/IMG_0000.jpg", "images/IMG_0001.jpg", "truth/cameras.txt", "truth/gcp.txt",
                           "truth/gcp_pixels.txt", "passport.cvc"}) {
    EXPECT_EQ(pixolt::test::ReadFile(dir / "a" / file), pixolt::test::ReadFile(dir / "b" / file)) << file;
  }
  // A new seed must change both pixels and camera poses; otherwise the equalities above could hold
  // because the seed was ignored.
  EXPECT_NE(pixolt::test::ReadFile(dir / "a" / "images/IMG_0000.jpg"),
            pixolt::test::ReadFile(dir / "c" / "images/IMG_0000.jpg"));
  EXPECT_NE(pixolt::test::ReadFile(dir / "a" / "truth/cameras.txt"),
            pixolt::test::ReadFile(dir / "c" / "truth/cameras.txt"));
}

TEST(RendererTest, AddsSensorNoiseOfTheGivenSigma) {
  pixolt::test::TempDir dir;
  Options clean = test::SmallOptions(Layout::Pole, (dir / "clean").string(), 320, 240, 1);
  clean.jpegQuality = 100;
  // Keeps the seed, so scene and poses agree and the difference isolates the noise.
  Options noisy = clean;
  noisy.outDir = (dir / "noisy").string();
  noisy.noiseSigma = 6.0;
  synth::Run(clean);
  synth::Run(noisy);
  // Compared in luminance: JPEG keeps it at full resolution (chroma is subsampled). Independent
  // noise of sigma s in R, G and B gives s * |(0.299, 0.587, 0.114)| = 0.668 s in luminance.
  const cv::Mat a = test::ReadGray(dir / "clean" / "images" / "IMG_0000.jpg");
  const cv::Mat b = test::ReadGray(dir / "noisy" / "images" / "IMG_0000.jpg");
  cv::Scalar mean, stddev;
  cv::meanStdDev(b - a, mean, stddev);
  // The expected deviation is 0.668 * 6 = 4.0 levels; the tolerance leaves room for rounding,
  // clipping and JPEG loss.
  EXPECT_NEAR(stddev[0], 0.668 * 6.0, 0.5);
  EXPECT_NEAR(mean[0], 0.0, 0.5);
}

TEST(RendererTest, EncodesLinearLightAsSrgb) {
  EXPECT_FLOAT_EQ(EncodeSrgb(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(EncodeSrgb(1.0f), 255.0f);
  // Light beyond 1 clamps to white rather than overflowing.
  EXPECT_FLOAT_EQ(EncodeSrgb(2.0f), 255.0f);
  EXPECT_NEAR(EncodeSrgb(0.2140f), 127.5f, 0.5f);  // mid grey
}

}  // namespace
}  // namespace synth

}  // namespace pixolt
