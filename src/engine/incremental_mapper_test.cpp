// Tracks from verified matches: a chain of matches that would put two features of one image into
// one track is split, the strongest pairs keeping theirs, instead of the whole track being lost.

#include "engine/incremental_mapper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace pixolt::engine {
namespace {

std::vector<FeatureSet> Images(int count, int features) {
  std::vector<FeatureSet> images(count);
  for (FeatureSet& f : images) {
    f.width = 100;
    f.height = 100;
    for (int k = 0; k < features; ++k) f.keys.push_back({float(k), float(k), 2.f, 0.f});
  }
  return images;
}

std::set<std::pair<int, int>> Track(const Reconstruction& rec, int t) {
  std::set<std::pair<int, int>> s;
  for (const Obs& o : rec.tracks[t]) s.emplace(o.image, o.feature);
  return s;
}

TEST(TrackBuilderTest, ATrackMeetingAnImageTwiceIsSplitNotDropped) {
  // Features 0 of images 0..3 are one point, seen by the three strong pairs; the weak pair (0, 3)
  // wrongly ties feature 0 of image 3 to feature 1 of image 0, which has a weak match of its own.
  const std::vector<FeatureSet> images = Images(4, 30);
  std::vector<PairMatches> pairs;
  auto strong = [](int i, int j, std::pair<int, int> first) {
    PairMatches pm{i, j, {first}};
    for (int k = 10; k < 30; ++k) pm.matches.emplace_back(k, k);  // other, consistent tracks
    return pm;
  };
  pairs.push_back(PairMatches{0, 3, {{1, 0}}});  // weak and wrong; listed first
  pairs.push_back(strong(0, 1, {0, 0}));
  pairs.push_back(strong(1, 2, {0, 0}));
  pairs.push_back(strong(2, 3, {0, 0}));
  pairs.push_back(PairMatches{0, 2, {{1, 5}}});
  Reconstruction rec;
  BuildReconstruction(images, std::vector<std::vector<Rgb>>(4), pairs, rec);

  for (size_t t = 0; t < rec.tracks.size(); ++t) {
    std::set<int> seen;
    for (const Obs& o : rec.tracks[t]) EXPECT_TRUE(seen.insert(o.image).second) << "track " << t;
    for (const Obs& o : rec.tracks[t]) EXPECT_EQ(rec.views[o.image].track[o.feature], int(t));
  }
  const int long_ = rec.views[0].track[0];
  ASSERT_GE(long_, 0);
  EXPECT_EQ(Track(rec, long_), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  // Feature 1 of image 0 keeps the match that does not clash.
  const int other = rec.views[0].track[1];
  ASSERT_GE(other, 0);
  EXPECT_EQ(Track(rec, other), (std::set<std::pair<int, int>>{{0, 1}, {2, 5}}));
  // The consistent tracks are whole: image 0's feature 10 to image 3's.
  EXPECT_EQ(rec.tracks[std::size_t(rec.views[0].track[10])].size(), 4u);
}

TEST(TrackBuilderTest, FeaturesAtOnePositionJoinOneTrack) {
  // Features 0 and 1 of image 1 are one keypoint with two orientations: image 0 matched the
  // first, image 2 the second. Image 2's feature 1 shares the position of neither.
  std::vector<FeatureSet> images = Images(3, 4);
  images[1].keys[1] = images[1].keys[0];
  images[1].keys[1].angle = 90.f;
  const std::vector<PairMatches> pairs{{0, 1, {{0, 0}}}, {1, 2, {{1, 1}}}, {0, 2, {{2, 2}}}};
  Reconstruction rec;
  BuildReconstruction(images, std::vector<std::vector<Rgb>>(3), pairs, rec);

  const int t = rec.views[1].track[0];
  ASSERT_GE(t, 0);
  EXPECT_EQ(Track(rec, t), (std::set<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(rec.views[1].track[1], -1);  // the track meets image 1 once
  EXPECT_EQ(Track(rec, rec.views[0].track[2]), (std::set<std::pair<int, int>>{{0, 2}, {2, 2}}));
}

}  // namespace
}  // namespace pixolt::engine
