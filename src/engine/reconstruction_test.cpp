// The point filter's limit grows with a keypoint's scale: a coarse keypoint's observation a pixel
// off its projection is kept where a fine one's is not, and no observation beyond the ceiling is.

#include "engine/reconstruction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace pixolt::engine {
namespace {

// Views along x looking down z at a point 5 units away; view k sees it `offsets[k]` pixels off
// its projection (along y), through a keypoint of `sizes[k]` pixels.
Reconstruction Scene(const std::vector<double>& offsets, const std::vector<float>& sizes) {
  Reconstruction rec;
  rec.intr.f = 500.0;
  const Eigen::Vector3d X(0.2, -0.1, 5.0);
  rec.points.push_back({X, {}, -1, true});
  for (size_t v = 0; v < offsets.size(); ++v) {
    View& view = rec.views.emplace_back();
    view.width = 640;
    view.height = 480;
    view.cx = 320;
    view.cy = 240;
    view.registered = true;
    view.SetPose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(-0.5 * double(v), 0, 0));
    Eigen::Vector2d px;
    EXPECT_TRUE(rec.Project(int(v), X, px));
    view.pixels.push_back(px + Eigen::Vector2d(0.0, offsets[v]));
    view.sizes.push_back(sizes[v]);
    view.track.push_back(-1);
    view.point.push_back(-1);
    rec.AddObservation(0, {int(v), 0});
  }
  return rec;
}

TEST(ReconstructionTest, FilterLimitGrowsWithTheKeypointScale) {
  struct Case {
    const char* name;
    std::vector<double> offsets;
    std::vector<float> sizes;
    ErrorLimit limit;
    std::vector<int> kept;  // views still observing the point
  };
  const Case cases[] = {
      {"base scale: one pixel off is out", {0.0, 0.0, 1.0}, {3.f, 3.f, 3.f}, {0.5, 4.0}, {0, 1}},
      {"five times the base scale: one pixel off is in",
       {0.0, 0.0, 1.0},
       {3.f, 3.f, 16.f},
       {0.5, 4.0},
       {0, 1, 2}},
      {"the ceiling holds for the coarsest", {0.0, 0.0, 5.0}, {3.f, 3.f, 64.f}, {0.5, 4.0}, {0, 1}},
      {"a fixed limit ignores the scale", {0.0, 0.0, 1.0}, {3.f, 3.f, 16.f}, {0.5, 0.5}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reconstruction rec = Scene(c.offsets, c.sizes);
    rec.FilterPoints(c.limit, 0.0);
    ASSERT_TRUE(rec.points[0].alive);
    std::vector<int> kept;
    for (const Obs& o : rec.points[0].obs) kept.push_back(o.image);
    EXPECT_EQ(kept, c.kept);
    for (size_t v = 0; v < rec.views.size(); ++v) {
      const bool observes = std::find(kept.begin(), kept.end(), int(v)) != kept.end();
      EXPECT_EQ(rec.views[v].point[0], observes ? 0 : -1) << "view " << v;
    }
  }
}

TEST(ReconstructionTest, ScaledRmsCountsCoarseErrorsAtTheBaseScale) {
  // Errors of 0, 0.3 and 1.5 px, the last on a keypoint five times the base scale (1.6 sigma).
  const Reconstruction rec = Scene({0.0, 0.3, 1.5}, {3.f, 3.f, 16.f});
  EXPECT_NEAR(rec.ScaledRms(), std::sqrt((0.09 + 0.09) / 3.0), 1e-9);
  EXPECT_DOUBLE_EQ(rec.Uncertainty({0, 0}), 1.0);
  EXPECT_DOUBLE_EQ(rec.Uncertainty({2, 0}), 5.0);
}

}  // namespace
}  // namespace pixolt::engine
