// Guided observations: a point takes a view's free feature at its projection only when the
// descriptors agree, the feature is unambiguous, close enough for its keypoint's scale, not at
// another point's observation, and no more similar point wants it.

#include "engine/track_extension.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace pixolt::engine {
namespace {

using Descriptor = std::vector<std::uint8_t>;

Descriptor RandomDescriptor(std::mt19937& rng) {
  Descriptor d(kDescriptorSize);
  for (auto& b : d) b = rng() % 4 == 0 ? std::uint8_t(rng() % 120) : 0;  // sparse, as SIFT's
  return d;
}

Descriptor Perturbed(Descriptor d, std::mt19937& rng) {
  for (auto& b : d) b = std::uint8_t(std::max(0, int(b) + int(rng() % 7) - 3));
  return d;
}

TEST(TrackExtensionTest, TakesOnlyUnambiguousSimilarFreeFeatures) {
  // Three views along x looking down z; every point is seen by views 0 and 1, and view 2 holds
  // the features each case puts near (or far from) the point's projection.
  Reconstruction rec;
  rec.intr.f = 500.0;
  rec.views.resize(3);
  for (int v = 0; v < 3; ++v) {
    View& view = rec.views[std::size_t(v)];
    view.width = 640;
    view.height = 480;
    view.cx = 320;
    view.cy = 240;
    view.registered = true;
    view.SetPose(Eigen::Matrix3d::Identity(), Eigen::Vector3d(-0.5 * v, 0, 0));
  }
  std::mt19937 rng(7);
  std::map<std::pair<int, int>, Descriptor> descriptors;
  auto addFeature = [&](int v, const Eigen::Vector2d& px, const Descriptor& d, float size = 3.f) {
    View& view = rec.views[std::size_t(v)];
    view.pixels.push_back(px);
    view.sizes.push_back(size);
    view.track.push_back(-1);
    view.point.push_back(-1);
    descriptors[{v, int(view.pixels.size()) - 1}] = d;
    return int(view.pixels.size()) - 1;
  };
  auto addPoint = [&](const Eigen::Vector3d& X, const Descriptor& d) {
    const int id = int(rec.points.size());
    rec.points.push_back({X, {}, -1, true});
    for (int v = 0; v < 2; ++v) {
      Eigen::Vector2d px;
      EXPECT_TRUE(rec.Project(v, X, px));
      rec.AddObservation(id, {v, addFeature(v, px, d)});
    }
    Eigen::Vector2d px;
    EXPECT_TRUE(rec.Project(2, X, px));
    return px;
  };

  struct Expect {
    int point, feature;  // feature of view 2 it must observe, or -1 for none
  };
  std::vector<Expect> expected;
  {  // A similar descriptor half a pixel away: taken.
    const Descriptor d = RandomDescriptor(rng);
    const Eigen::Vector2d px = addPoint({-1.0, -0.6, 5.0}, d);
    expected.push_back({0, addFeature(2, px + Eigen::Vector2d(0.5, 0.0), Perturbed(d, rng))});
  }
  {  // Another pattern at the projection: left.
    const Eigen::Vector2d px = addPoint({0.0, -0.6, 5.0}, RandomDescriptor(rng));
    addFeature(2, px, RandomDescriptor(rng));
    expected.push_back({1, -1});
  }
  {  // Two equally similar features near the projection: ambiguous, left.
    const Descriptor d = RandomDescriptor(rng);
    const Eigen::Vector2d px = addPoint({1.0, -0.6, 5.0}, d);
    addFeature(2, px + Eigen::Vector2d(0.5, 0.0), Perturbed(d, rng));
    addFeature(2, px - Eigen::Vector2d(0.5, 0.0), Perturbed(d, rng));
    expected.push_back({2, -1});
  }
  {  // The similar feature beyond the radius: left.
    const Descriptor d = RandomDescriptor(rng);
    const Eigen::Vector2d px = addPoint({-1.0, 0.6, 5.0}, d);
    addFeature(2, px + Eigen::Vector2d(5.0, 0.0), d);
    expected.push_back({3, -1});
  }
  {  // A similar coarse keypoint two pixels away: within the radius at its scale, taken.
    const Descriptor d = RandomDescriptor(rng);
    const Eigen::Vector2d px = addPoint({-0.5, 0.0, 5.0}, d);
    expected.push_back({int(rec.points.size()) - 1, addFeature(2, px + Eigen::Vector2d(0.0, 2.0), d, 16.f)});
  }
  {  // The same at the base scale: left.
    const Descriptor d = RandomDescriptor(rng);
    const Eigen::Vector2d px = addPoint({0.5, 0.0, 5.0}, d);
    addFeature(2, px + Eigen::Vector2d(0.0, 2.0), d);
    expected.push_back({int(rec.points.size()) - 1, -1});
  }
  {  // Two points want one feature: the more similar one takes it.
    const Descriptor d = RandomDescriptor(rng);
    Descriptor other = d;
    for (int k = 0; k < 6; ++k) other[std::size_t(k)] = rng() % 4 == 0 ? std::uint8_t(rng() % 120) : 0;
    const int first = int(rec.points.size());
    const Eigen::Vector2d px = addPoint({0.5, 0.6, 5.0}, other);
    addPoint({0.5 + 0.001, 0.6, 5.0}, d);
    expected.push_back({first, -1});
    expected.push_back({first + 1, addFeature(2, px, d)});
  }

  {  // A free feature at the position of another point's observation (the same keypoint at
     // another orientation): left, though its descriptor agrees.
    const Descriptor d = RandomDescriptor(rng);
    const int first = int(rec.points.size());
    const Eigen::Vector2d px = addPoint({1.0, 0.6, 5.0}, d);
    rec.AddObservation(first, {2, addFeature(2, px, RandomDescriptor(rng))});
    addPoint({1.0 + 0.001, 0.6, 5.0}, d);
    addFeature(2, px, d);
    expected.push_back({first + 1, -1});
  }

  const std::vector<PairMatches> pairs{{0, 1, {}}, {1, 2, {}}};
  const DescriptorSource source = [&](int v, const std::vector<int>& features,
                                      std::vector<std::uint8_t>& out) {
    out.clear();
    for (int f : features) {
      const Descriptor& d = descriptors.at({v, f});
      out.insert(out.end(), d.begin(), d.end());
    }
    return true;
  };
  const RunControl run(nullptr, nullptr, nullptr, 1);
  TrackExtensionOptions options;
  options.radius = 1.0;
  options.maxRadius = 3.0;
  EXPECT_EQ(ExtendTracks(rec, pairs, source, options, run), 3);
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.point);
    int seen = -1;
    for (const Obs& o : rec.points[std::size_t(e.point)].obs)
      if (o.image == 2) seen = o.feature;
    EXPECT_EQ(seen, e.feature);
    if (e.feature >= 0) {
      EXPECT_EQ(rec.views[2].point[std::size_t(e.feature)], e.point);
    }
  }
}

}  // namespace
}  // namespace pixolt::engine
