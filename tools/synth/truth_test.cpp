// The ground truth must describe the photographs: every control point, projected with the
// system's own COrientation and the written passport, lands on the centre of its rendered
// target, for every layout, with and without lens distortion.

#include "synth/truth.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "geometry/orientation.h"
#include "passport/camera_passport.h"
#include "synth/synth.h"
#include "synth/synth_test_util.h"
#include "testing/test_env.h"

namespace pixolt {

namespace synth {
namespace {

struct Case {
  Layout layout;
  bool distortion;
};

void PrintTo(const Case& c, std::ostream* out) {
  *out << LayoutName(c.layout) << (c.distortion ? " distorted" : " ideal");
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return LayoutName(info.param.layout) + (info.param.distortion ? "_distorted" : "_ideal");
}

class TargetTruthTest : public ::testing::TestWithParam<Case> {};

// Pixel of a local point in the photograph as written: COrientation's camera frame, then
// OpenCV's own distortion (x right, y down, z forward).
Eigen::Vector2d Distorted(const COrientation& orientation, const CCameraPassport& passport,
                          const Eigen::Vector3d& p) {
  const geometry::Vector3 c(orientation.GetRotMat().transpose() * (geometry::Point3(p) - orientation.GetN()));
  std::vector<cv::Point3d> object{cv::Point3d(c.x(), -c.y(), -c.z())};
  std::vector<cv::Point2d> image;
  const auto k = passport.GetOpenCVDistortion();
  cv::projectPoints(object, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), passport.GetCameraMatrix(),
                    std::vector<double>(k.begin(), k.end()), image);
  return Eigen::Vector2d(image[0].x, image[0].y);
}

TEST_P(TargetTruthTest, ControlPointsLandOnTheRenderedTargets) {
  const Case param = GetParam();
  pixolt::test::TempDir dir;
  Options options = test::SmallOptions(param.layout, dir.str(), 640, 480, 3);
  options.ppOffsetX = 9.5;
  options.ppOffsetY = -6.25;
  if (param.distortion) options.distortion = {-0.09, 0.025, 0.0008, -0.0006, 0.0};
  options.origin = {512345.25, 5123456.5, 231.75};
  options.noiseSigma = 1.0;
  synth::Run(options);

  const test::TruthFiles truth = test::ReadTruth(dir.path());
  CCVCCameraPassport passport;
  ASSERT_TRUE(passport.Open((dir / "passport.cvc").string()));
  ASSERT_EQ(truth.cameras.size(), 3u);
  ASSERT_GE(truth.gcps.size(), 3u);
  EXPECT_EQ(truth.origin, options.origin);

  std::vector<double> rawErrors, idealErrors;
  int listed = 0;
  for (const test::CameraRecord& camera : truth.cameras) {
    COrientation orientation;
    ASSERT_TRUE(orientation.BuildINTWithoutDistortion(passport));
    orientation.SetN(camera.centre);
    orientation.SetRotMat(camera.rotation);
    const cv::Mat photo = cv::imread((dir / "images" / camera.name).string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    // What import does: undistort with the passport, keeping the principal point.
    const cv::Mat undistorted = passport.Undistort(photo);
    ASSERT_FALSE(undistorted.empty());
    cv::Mat rawGray, idealGray;
    cv::cvtColor(photo, rawGray, cv::COLOR_BGR2GRAY);
    cv::cvtColor(undistorted, idealGray, cv::COLOR_BGR2GRAY);
    rawGray.convertTo(rawGray, CV_32F);
    idealGray.convertTo(idealGray, CV_32F);

    for (const auto& gcp : truth.gcps) {
      const auto& id = gcp.first;  // a plain reference: the lambda below captures it
      const auto& georeferenced = gcp.second;
      const Eigen::Vector3d local =
          georeferenced - Eigen::Vector3d(truth.origin[0], truth.origin[1], truth.origin[2]);
      ASSERT_EQ(truth.targets.count(id), 1u);
      const test::TargetRecord& target = truth.targets.at(id);
      EXPECT_LT((target.local - local).norm(), 1e-5);
      const auto entry =
          std::find_if(truth.pixels.begin(), truth.pixels.end(),
                       [&](const test::PixelRecord& p) { return p.id == id && p.image == camera.name; });
      if (entry == truth.pixels.end()) continue;
      ++listed;
      geometry::Point2 ideal;
      ASSERT_TRUE(orientation.Pt3dToPix(geometry::Point3(local), ideal));
      // The listed pixel is the point's place in the photograph as written.
      const Eigen::Vector2d distorted = Distorted(orientation, passport, local);
      EXPECT_NEAR(entry->pixel.x(), distorted.x(), 2e-3);
      EXPECT_NEAR(entry->pixel.y(), distorted.y(), 2e-3);

      // Half a target side along each axis, through each camera model.
      const Eigen::Vector3d du = 0.5 * target.size * target.u, dv = 0.5 * target.size * target.v;
      auto idealPixel = [&](const Eigen::Vector3d& p) {
        geometry::Point2 px;
        EXPECT_TRUE(orientation.Pt3dToPix(geometry::Point3(p), px));
        return Eigen::Vector2d(px.x(), px.y());
      };
      const Eigen::Vector2d idealU = 0.5 * (idealPixel(local + du) - idealPixel(local - du));
      const Eigen::Vector2d idealV = 0.5 * (idealPixel(local + dv) - idealPixel(local - dv));
      const Eigen::Vector2d rawU =
          0.5 * (Distorted(orientation, passport, local + du) - Distorted(orientation, passport, local - du));
      const Eigen::Vector2d rawV =
          0.5 * (Distorted(orientation, passport, local + dv) - Distorted(orientation, passport, local - dv));

      if (auto found = test::LocateTarget(rawGray, entry->pixel, rawU, rawV, 4)) {
        rawErrors.push_back((*found - entry->pixel).norm());
        EXPECT_LT(rawErrors.back(), 0.5) << "target " << id << " in " << camera.name << " (photograph)";
      }
      if (auto found =
              test::LocateTarget(idealGray, Eigen::Vector2d(ideal.x(), ideal.y()), idealU, idealV, 4)) {
        idealErrors.push_back((*found - Eigen::Vector2d(ideal.x(), ideal.y())).norm());
        EXPECT_LT(idealErrors.back(), 0.5) << "target " << id << " in " << camera.name << " (undistorted)";
      }
    }
  }
  // Most listed targets are measurable (some may be cut by the border or partly hidden).
  ASSERT_GE(listed, 3);
  EXPECT_GE(rawErrors.size(), std::max<std::size_t>(3, std::size_t(0.6 * listed)));
  EXPECT_GE(idealErrors.size(), std::max<std::size_t>(3, std::size_t(0.6 * listed)));
  // No systematic offset, such as half a pixel from a misplaced pixel centre.
  auto mean = [](const std::vector<double>& v) {
    double s = 0.0;
    for (double e : v) s += e;
    return v.empty() ? 0.0 : s / v.size();
  };
  EXPECT_LT(mean(rawErrors), 0.2);
  EXPECT_LT(mean(idealErrors), 0.2);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, TargetTruthTest,
                         ::testing::Values(Case{Layout::Nadir, false}, Case{Layout::Nadir, true},
                                           Case{Layout::Pole, false}, Case{Layout::Pole, true},
                                           Case{Layout::Orbit, false}, Case{Layout::Orbit, true},
                                           Case{Layout::Facade, false}, Case{Layout::Facade, true}),
                         CaseName);

}  // namespace
}  // namespace synth

}  // namespace pixolt
