#include "engine/pair_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "engine/descriptor_matcher.h"
#include "engine/engine_test_scene.h"
#include "engine/feature_detector.h"

namespace pixolt {

namespace engine {
namespace {

// A SIFT-like byte descriptor: a few strong bins over a noise floor.
std::vector<std::uint8_t> RandomDescriptor(std::mt19937& rng) {
  std::vector<std::uint8_t> d(kDescriptorSize);
  std::uniform_int_distribution<int> floor(0, 12), peak(40, 100), bin(0, kDescriptorSize - 1);
  for (auto& v : d) v = std::uint8_t(floor(rng));
  for (int k = 0; k < 12; ++k) d[bin(rng)] = std::uint8_t(peak(rng));
  return d;
}

std::vector<std::uint8_t> Perturb(const std::vector<std::uint8_t>& d, std::mt19937& rng) {
  std::vector<std::uint8_t> out = d;
  std::uniform_int_distribution<int> noise(-3, 3);
  for (auto& v : out) v = std::uint8_t(std::clamp(int(v) + noise(rng), 0, 255));
  return out;
}

TEST(PairMatcherTest, MutualRatioMatchingFindsTheTrueCorrespondences) {
  std::mt19937 rng(7);
  const int n = 300;
  std::vector<std::vector<std::uint8_t>> base;
  for (int k = 0; k < n; ++k) base.push_back(RandomDescriptor(rng));
  // b holds perturbed copies of a's first 200 in reverse order, then 150 unrelated ones.
  std::vector<std::uint8_t> a, b;
  for (const auto& d : base) a.insert(a.end(), d.begin(), d.end());
  for (int k = 199; k >= 0; --k) {
    const auto p = Perturb(base[k], rng);
    b.insert(b.end(), p.begin(), p.end());
  }
  for (int k = 0; k < 150; ++k) {
    const auto d = RandomDescriptor(rng);
    b.insert(b.end(), d.begin(), d.end());
  }
  const auto matches = MatchDescriptors(ToRootSift(a.data(), n), ToRootSift(b.data(), 350), 0.8);
  int correct = 0;
  for (const auto& [i, j] : matches) {
    EXPECT_LT(i, 200);
    if (i < 200 && j == 199 - i) ++correct;
  }
  EXPECT_GT(correct, 190);
  EXPECT_EQ(correct, int(matches.size()));
  EXPECT_TRUE(std::is_sorted(matches.begin(), matches.end()));
}

// Every kernel the processor has finds the generic search's matches: on ordinary descriptors all
// of them, and where two large adjacent bins would saturate AVX2's 16-bit sums the exact ones.
TEST(PairMatcherTest, SearchKernelsAgreeWithTheGenericSearch) {
  std::mt19937 rng(5);
  auto descriptors = [&](int n, bool peaked) {
    std::vector<std::uint8_t> out;
    for (int k = 0; k < n; ++k) {
      auto d = RandomDescriptor(rng);
      if (peaked && k % 3 == 0) d[40] = d[41] = 255;  // two bins near the clip, side by side
      out.insert(out.end(), d.begin(), d.end());
    }
    return out;
  };
  for (const bool peaked : {false, true}) {
    SCOPED_TRACE(peaked ? "peaked" : "ordinary");
    std::vector<std::uint8_t> a = descriptors(203, peaked), b;
    for (int k = 0; k < 203; k += 2) {  // perturbed copies of half of a, and unrelated ones
      const std::vector<std::uint8_t> d(a.begin() + k * kDescriptorSize,
                                        a.begin() + (k + 1) * kDescriptorSize);
      const auto p = Perturb(d, rng);
      b.insert(b.end(), p.begin(), p.end());
    }
    const auto other = descriptors(90, peaked);
    b.insert(b.end(), other.begin(), other.end());
    const auto ra = ToRootSift(a.data(), 203), rb = ToRootSift(b.data(), int(b.size() / kDescriptorSize));
    const auto generic = MatchDescriptors(ra, rb, 0.8, SearchKernel::Generic);
    EXPECT_GT(generic.size(), 80u);
    for (const SearchKernel kernel : {SearchKernel::Avx2, SearchKernel::Avx512Vnni}) {
      if (!KernelAvailable(kernel) || (peaked && kernel == SearchKernel::Avx2)) continue;
      EXPECT_EQ(MatchDescriptors(ra, rb, 0.8, kernel), generic) << "kernel " << int(kernel);
    }
  }
}

// Images along a strip: image i sees the landmarks i*40 .. i*40+119, so neighbours share a lot
// and images far apart nothing.
std::vector<FeatureSet> StripImages(int count) {
  std::mt19937 rng(11);
  std::vector<std::vector<std::uint8_t>> landmarks;
  for (int k = 0; k < count * 40 + 120; ++k) landmarks.push_back(RandomDescriptor(rng));
  std::vector<FeatureSet> images(count);
  for (int i = 0; i < count; ++i) {
    images[i].width = 100;
    images[i].height = 100;
    for (int k = 0; k < 120; ++k) {
      const int column = k % 100, row = k / 100;
      images[i].keys.push_back({float(column), float(row), 2.f, 0.f});
      const auto d = Perturb(landmarks[i * 40 + k], rng);
      images[i].descriptors.insert(images[i].descriptors.end(), d.begin(), d.end());
    }
  }
  return images;
}

TEST(PairMatcherTest, PairsArePreselectedForLargeSets) {
  const int n = 80;
  const auto images = StripImages(n);
  MatchOptions options;
  options.neighbours = 4;
  options.exhaustiveLimit = 60;

  const std::vector<std::array<double, 3>> unknown(n, {0.0, 0.0, 0.0});
  const auto byWords = SelectPairs(images, unknown, options);
  EXPECT_LE(byWords.size(), size_t(n * options.neighbours));
  std::set<std::pair<int, int>> chosen(byWords.begin(), byWords.end());
  for (int i = 0; i + 1 < n; ++i) EXPECT_TRUE(chosen.count({i, i + 1})) << i;
  EXPECT_TRUE(std::is_sorted(byWords.begin(), byWords.end()));

  // With positions, the nearest images are the partners.
  std::vector<std::array<double, 3>> positions(n);
  for (int i = 0; i < n; ++i) positions[i] = {10.0 * i + 1.0, 5.0, 2.0};
  const auto byPosition = SelectPairs(images, positions, options);
  std::set<std::pair<int, int>> near(byPosition.begin(), byPosition.end());
  for (int i = 0; i + 2 < n; ++i) {
    EXPECT_TRUE(near.count({i, i + 1}));
    EXPECT_TRUE(near.count({i, i + 2}));
  }
  // The positions add partners to those of the words, and the list's followers are always in.
  for (const auto& pair : byPosition) EXPECT_TRUE(pair.second - pair.first <= 4 || chosen.count(pair));
  for (int i = 0; i + 3 < n; ++i) EXPECT_TRUE(chosen.count({i, i + 3})) << i;

  // Small sets are matched exhaustively.
  const std::vector<FeatureSet> few(images.begin(), images.begin() + 10);
  EXPECT_EQ(SelectPairs(few, {}, options).size(), 45u);
}

TEST(PairMatcherTest, SharedPartnerPairsAreTheUntriedPairsWithEnoughCommonPartners) {
  auto pair = [](int i, int j) {
    PairMatches p;
    p.i = i;
    p.j = j;
    return p;
  };
  // A chain 0-1-2-3 and a ring 4-5-7-6-4; the verified pairs and 5-6 are tried already.
  const std::vector<PairMatches> verified = {pair(0, 1), pair(1, 2), pair(2, 3), pair(4, 5),
                                             pair(5, 7), pair(4, 6), pair(6, 7)};
  std::set<std::pair<int, int>> tried = {{5, 6}};
  for (const PairMatches& p : verified) tried.emplace(p.i, p.j);
  const struct {
    int minShared;
    std::vector<std::pair<int, int>> expected;
  } cases[] = {
      {1, {{0, 2}, {1, 3}, {4, 7}}},
      {2, {{4, 7}}},
      {3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minShared);
    EXPECT_EQ(SharedPartnerPairs(8, verified, tried, c.minShared), c.expected);
  }
}

// The first look on the strongest features guides the full matching of a preselected pair to the
// parts that correspond: it keeps nearly all matches of the full search and adds few of its own.
TEST(PairMatcherTest, GuidedMatchingKeepsTheFullSearchMatches) {
  const test::CornerScene scene;
  const auto cams = scene.MakeCameras(6, 60.0);
  std::vector<FeatureSet> features;
  for (const int k : {0, 1, 2}) {
    ReducedImage image;
    image.rgb = scene.Render(cams[k]);
    image.fullWidth = image.rgb.cols;
    image.fullHeight = image.rgb.rows;
    FeatureSet f;
    std::vector<Rgb> colours;
    DetectFeatures(image, DetectorOptions{}, f, colours);
    features.push_back(std::move(f));
  }
  MatchOptions options;
  options.focal = scene.focal;
  options.minInliers = 20;
  const RunControl run(nullptr, {}, nullptr, 2);
  const std::vector<std::pair<int, int>> pairs = {{0, 1}, {0, 2}};
  std::vector<PairMatches> full, guided;
  ASSERT_TRUE(MatchPairs(features, pairs, options, run, full));
  options.preemptiveFeatures = 200;
  ASSERT_GT(int(features[0].keys.size()), 2 * options.preemptiveFeatures);
  ASSERT_TRUE(MatchPairs(features, pairs, options, run, guided));
  ASSERT_EQ(full.size(), 2u);
  ASSERT_EQ(guided.size(), 2u);
  for (size_t p = 0; p < full.size(); ++p) {
    SCOPED_TRACE(p);
    const std::set<std::pair<int, int>> all(full[p].matches.begin(), full[p].matches.end());
    int common = 0;
    for (const auto& m : guided[p].matches) common += int(all.count(m));
    EXPECT_GE(common, int(0.9 * double(all.size())));
    EXPECT_LE(guided[p].matches.size(), size_t(1.1 * double(all.size())));
  }
}

}  // namespace
}  // namespace engine

}  // namespace pixolt
