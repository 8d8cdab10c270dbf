// The photographs must serve the feature engine as real ones do: rich, non-repetitive texture
// gives many distinctive features, and their matches between overlapping photographs agree with
// the true geometry.

#include "synth/texture.h"

#include <gtest/gtest.h>

#include <opencv2/features2d.hpp>

#include "synth/synth.h"
#include "synth/synth_test_util.h"
#include "testing/test_env.h"

namespace pixolt {

namespace synth {
namespace {

// OpenCV's world-to-camera rotation (x right, y down, z forward) of a camera-to-world M.
Eigen::Matrix3d OpenCvRotation(const geometry::Matrix3& m) {
  return Eigen::DiagonalMatrix<double, 3>(1.0, -1.0, -1.0) * Eigen::Matrix3d(m.transpose());
}

Eigen::Matrix3d Skew(const Eigen::Vector3d& v) {
  Eigen::Matrix3d s;
  s << 0, -v.z(), v.y(), v.z(), 0, -v.x(), -v.y(), v.x(), 0;
  return s;
}

TEST(TextureTest, FeaturesMatchAcrossOverlappingPhotographsAsTheTrueGeometrySays) {
  struct Case {
    Layout layout;
    int images;
    int matches;         // at least this many distinctive matches
    double consistency;  // and at least this share on their true epipolar lines
  };
  // A building front repeats its windows bay after bay, as real ones do: some window corners
  // match the same corner a bay away, off the epipolar line, and a matcher's geometric check
  // has to remove them. Ground and stone textures do not repeat.
  const Case cases[] = {{Layout::Nadir, 2, 250, 0.9},
                        {Layout::Pole, 2, 300, 0.9},
                        {Layout::Orbit, 16, 150, 0.85},
                        {Layout::Facade, 2, 150, 0.6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(LayoutName(c.layout));
    pixolt::test::TempDir dir;
    Options o = test::SmallOptions(c.layout, dir.str(), 640, 480, c.images);
    o.noiseSigma = 1.0;
    synth::Run(o);
    const test::TruthFiles truth = test::ReadTruth(dir.path());
    cv::FileStorage scene((dir / "truth" / "scene.json").string(), cv::FileStorage::READ);
    const double f = scene["focal_px"];
    std::vector<double> pp;
    scene["principal_point"] >> pp;
    Eigen::Matrix3d k;
    k << f, 0, pp[0], 0, f, pp[1], 0, 0, 1;

    const test::CameraRecord& a = truth.cameras[0];
    const test::CameraRecord& b = truth.cameras[1];
    const Eigen::Matrix3d ra = OpenCvRotation(a.rotation), rb = OpenCvRotation(b.rotation);
    const Eigen::Matrix3d r = rb * ra.transpose();
    const Eigen::Vector3d t = -rb * Eigen::Vector3d(b.centre) - r * (-ra * Eigen::Vector3d(a.centre));
    const Eigen::Matrix3d fundamental = k.inverse().transpose() * Skew(t) * r * k.inverse();

    auto sift = cv::SIFT::create();
    std::vector<cv::KeyPoint> ka, kb;
    cv::Mat da, db;
    sift->detectAndCompute(cv::imread((dir / "images" / a.name).string(), cv::IMREAD_GRAYSCALE),
                           cv::noArray(), ka, da);
    sift->detectAndCompute(cv::imread((dir / "images" / b.name).string(), cv::IMREAD_GRAYSCALE),
                           cv::noArray(), kb, db);
    EXPECT_GT(ka.size(), 500u);
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_L2).knnMatch(da, db, knn, 2);
    int matches = 0, consistent = 0;
    for (const auto& m : knn) {
      if (m.size() < 2 || m[0].distance > 0.75f * m[1].distance) continue;
      ++matches;
      const Eigen::Vector3d x1(ka[m[0].queryIdx].pt.x, ka[m[0].queryIdx].pt.y, 1.0);
      const Eigen::Vector3d x2(kb[m[0].trainIdx].pt.x, kb[m[0].trainIdx].pt.y, 1.0);
      const Eigen::Vector3d line = fundamental * x1;
      if (std::abs(x2.dot(line)) / line.head<2>().norm() < 1.5) ++consistent;
    }
    EXPECT_GT(matches, c.matches);
    EXPECT_GT(consistent, c.consistency * matches);
  }
}

}  // namespace
}  // namespace synth

}  // namespace pixolt
