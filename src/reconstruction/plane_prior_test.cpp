#include "reconstruction/plane_prior.h"

#include <gtest/gtest.h>

#include <random>

#include <opencv2/imgproc.hpp>

namespace pixolt::reconstruction {

// A slave that sees the master through a plane's disparity, sheared back onto that plane, is the
// master again: disparity 0 everywhere, at any margin of the matcher's widened crops.
TEST(PlanePrior, ShearingOntoThePlaneUndoesItsDisparity) {
  std::mt19937 random(3);
  std::uniform_int_distribution<int> grey(0, 255);
  cv::Mat noise(60, 200, CV_8UC1);
  for (int y = 0; y < noise.rows; ++y)
    for (int x = 0; x < noise.cols; ++x)
      noise.at<unsigned char>(y, x) = static_cast<unsigned char>(grey(random));
  cv::Mat master;
  cv::GaussianBlur(noise, master, {0, 0}, 2.0);
  cv::normalize(master, master, 0, 255, cv::NORM_MINMAX);
  struct Case {
    const char* name;
    PlaneDisparity plane;
    int margin;
    cv::Point slaveAt;
  } cases[] = {
      {"ground: 1.5 pixels more per row", {0.0, 1.5, 3.0, true}, 0, {0, 0}},
      {"the other way, matcher margins", {0.0, -0.75, 50.0, true}, 8, {0, 0}},
      {"slave crop offset", {0.0, 1.0, 10.0, true}, 4, {6, 2}},
  };
  for (const Case& c : cases) {
    // The slave crop at slaveAt holds the master's (x, y) at (x - d(x, y), y).
    cv::Mat mapX(master.rows + c.slaveAt.y, master.cols + c.slaveAt.x, CV_32FC1);
    cv::Mat mapY(mapX.size(), CV_32FC1);
    for (int v = 0; v < mapX.rows; ++v)
      for (int u = 0; u < mapX.cols; ++u) {
        const int y = v - c.slaveAt.y;
        mapX.at<float>(v, u) = float(u - c.slaveAt.x + c.plane.At(0, y));
        mapY.at<float>(v, u) = float(y);
      }
    cv::Mat slave;
    cv::remap(master, slave, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_CONSTANT, cv::Scalar(0));
    const int wide = master.cols + 2 * c.margin;
    const cv::Mat sheared = ShearOntoPlane(slave, c.plane, c.slaveAt, c.margin, wide, master.rows);
    ASSERT_EQ(sheared.size(), cv::Size(wide, master.rows)) << c.name;
    double worst = 0.0;
    int compared = 0;
    for (int y = 0; y < master.rows; ++y)
      for (int x = 0; x < master.cols - 2; ++x) {  // the fixture interpolates the last column
        const double s = x - c.plane.At(x, y);     // where the slave crop has it
        if (s < 2 || s > master.cols - 3) continue;
        worst = std::max(worst, std::abs(double(sheared.at<unsigned char>(y, x + c.margin)) -
                                         double(master.at<unsigned char>(y, x))));
        ++compared;
      }
    EXPECT_GT(compared, master.total() / 4) << c.name;
    EXPECT_LE(worst, 6.0) << c.name;  // two interpolations at half pixels
  }
}

}  // namespace pixolt::reconstruction
