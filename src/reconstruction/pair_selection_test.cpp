#include "reconstruction/pair_selection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pixolt::reconstruction {

namespace {

COrientation Camera(double x, double y, double z, double kappaDegrees = 0.0, double phiDegrees = 0.0) {
  COrientation o;
  o.SetN(geometry::Point3(x, y, z));
  o.SetRotMat(
      geometry::Matrix3::FromEulerAnglesXYZ(0.0, phiDegrees * M_PI / 180.0, kappaDegrees * M_PI / 180.0));
  return o;
}

CSIFTPoint Tie(double x, double y, double z, const std::vector<int>& images) {
  CSIFTPoint p;
  p.pt = geometry::Point3(x, y, z);
  for (int i : images) p.arrColl.push_back({i, 0, 0.0, 0.0});
  return p;
}

}  // namespace

TEST(PairSelection, ScoreFollowsBaseCentralityAndAttitude) {
  const COrientation a = Camera(-0.5, 0, 10), b = Camera(0.5, 0, 10);
  const geometry::Point2 centre(0, 0);
  // B / D = 1 / 10 with both observations at the image centres.
  EXPECT_NEAR(ScoreObservationPair(a, b, centre, centre, geometry::Point3(0, 0, 0), 100), 1.0, 1e-12);
  EXPECT_NEAR(ScoreObservationPair(a, b, geometry::Point2(50, 0), centre, geometry::Point3(0, 0, 0), 100),
              0.75, 1e-12);
  EXPECT_EQ(ScoreObservationPair(a, b, geometry::Point2(101, 0), centre, geometry::Point3(0, 0, 0), 100),
            0.0);
  // Attitude: the angle between the optical axes counts, a turn about them (a strip flown the
  // other way) does not; axes 50 degrees apart are unusable.
  struct Attitude {
    double kappaA, phiA, kappaB, phiB, score;
  } attitudes[] = {
      {0, 0, 180, 0, 1.0},
      {359.5, 0, 0.5, 0, 1.0},
      {0, -0.5, 0, 0.5, std::pow(std::cos(M_PI / 180.0), 2)},
      {0, 0, 90, 50, 0.0},
  };
  for (const Attitude& t : attitudes)
    EXPECT_NEAR(
        ScoreObservationPair(Camera(-0.5, 0, 10, t.kappaA, t.phiA), Camera(0.5, 0, 10, t.kappaB, t.phiB),
                             centre, centre, geometry::Point3(0, 0, 0), 100),
        t.score, 1e-9)
        << t.kappaB << " " << t.phiB;
}

TEST(PairSelection, VotesGroupIntoPairsLargestFirstAndExcludedImagesCastNone) {
  const COrientation c0 = Camera(-0.5, 0, 10), c1 = Camera(0.5, 0, 10), c2 = Camera(1.5, 0, 10),
                     c3 = Camera(2.5, 0, 10);
  std::vector<PairImage> images = {{&c0, false}, {&c1, false}, {&c2, false}, {&c3, true}};
  std::vector<CSIFTPoint> ties = {Tie(0, 0, 0, {0, 1}),    Tie(1, 0, 0, {1, 2}), Tie(1, 0, 0, {2, 1}),
                                  Tie(0, 0, 0, {0, 1, 2}), Tie(2, 0, 0, {2, 3}), Tie(2, 0, 0, {3}),
                                  Tie(1, 0, 0, {1, 2})};
  const std::vector<reco_pair> pairs = BuildPairs(images, ties, 100, 100);
  ASSERT_EQ(pairs.size(), 2u);
  // Pair 1-2 has three votes, one of them cast in the order 2-1; the master is the first voter's.
  EXPECT_EQ(pairs[0].firstImage, 1);
  EXPECT_EQ(pairs[0].secondImage, 2);
  EXPECT_EQ(pairs[0].points.size(), 3u);
  // The point seen by 0, 1 and 2 votes for 0-1, already voted for (bonus 1.5).
  EXPECT_EQ(pairs[1].firstImage, 0);
  EXPECT_EQ(pairs[1].points.size(), 2u);
  // An abort gives no pairs.
  EXPECT_TRUE(BuildPairs(images, ties, 100, 100, [] { return true; }).empty());
}

TEST(PairSelection, SwappedPairsFollowAllOthers) {
  std::vector<reco_pair> pairs = {{0, 1, {}}, {2, 3, {}}, {4, 5, {}}};
  AppendSwappedPairs(pairs, 2);
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {2, 3}, {4, 5}, {1, 0}, {3, 2}};
  ASSERT_EQ(pairs.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k)
    EXPECT_EQ(std::make_pair(pairs[k].firstImage, pairs[k].secondImage), expected[k]) << k;
  // A count beyond the list swaps every pair once.
  std::vector<reco_pair> one = {{0, 1, {}}};
  AppendSwappedPairs(one, 5);
  ASSERT_EQ(one.size(), 2u);
  EXPECT_EQ(one[1].firstImage, 1);
}

}  // namespace pixolt::reconstruction
