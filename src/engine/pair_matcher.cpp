#include "engine/pair_matcher.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <set>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "engine/descriptor_matcher.h"

namespace pixolt {

namespace engine {
namespace {

// Visual words of every image from a small vocabulary learnt on the strongest descriptors;
// pairs ranked by tf-idf cosine similarity.
std::vector<std::vector<float>> WordHistograms(const std::vector<FeatureSet>& features, int words,
                                               int threads) {
  const int n = int(features.size());
  // About 100000 descriptors in all train the vocabulary.
  const int perImage = std::clamp(100000 / std::max(1, n), 20, 300);
  std::vector<float> sample;
  for (const FeatureSet& f : features) {
    const int k = std::min<int>(perImage, int(f.keys.size()));
    const std::vector<float> r = ToRootSift(f.descriptors.data(), k);
    sample.insert(sample.end(), r.begin(), r.end());
  }
  const int rows = int(sample.size() / kDescriptorSize);
  std::vector<std::vector<float>> hist(n, std::vector<float>(words, 0.f));
  if (rows < words) return hist;
  cv::Mat data(rows, kDescriptorSize, CV_32F, sample.data());
  cv::Mat labels, centres;
  // The seeding draws from the calling thread's generator: a fixed state gives the same
  // vocabulary every run, and the caller's state comes back afterwards.
  const std::uint64_t saved = cv::theRNG().state;
  cv::theRNG().state = 0x5eed;
  cv::kmeans(data, words, labels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 15, 1e-4),
             1, cv::KMEANS_PP_CENTERS, centres);
  cv::theRNG().state = saved;
  // Nearest word by the largest dot product with the centre, length-corrected, the dot products
  // of an image's features with every centre in one matrix product.
  cv::Mat centreNorm2;
  cv::reduce(centres.mul(centres), centreNorm2, 1, cv::REDUCE_SUM);
  std::vector<int> docFreq(words, 0);
  ParallelFor(n, threads, [&](int i) {
    const FeatureSet& f = features[i];
    // The strongest features describe an image well enough to rank its partners.
    const int used = std::min<int>(1500, int(f.keys.size()));
    if (used == 0) return;
    std::vector<float> r = ToRootSift(f.descriptors.data(), used);
    const cv::Mat x(used, kDescriptorSize, CV_32F, r.data());
    cv::Mat dots;
    cv::gemm(x, centres, 1.0, cv::noArray(), 0.0, dots, cv::GEMM_2_T);
    for (int k = 0; k < used; ++k) {
      const float* d = dots.ptr<float>(k);
      int best = 0;
      float bestD = std::numeric_limits<float>::max();
      for (int w = 0; w < words; ++w) {
        const float dist = centreNorm2.at<float>(w) - 2.f * d[w];
        if (dist < bestD) {
          bestD = dist;
          best = w;
        }
      }
      hist[i][best] += 1.f;
    }
  });
  for (int i = 0; i < n; ++i)
    for (int w = 0; w < words; ++w)
      if (hist[i][w] > 0.f) ++docFreq[w];
  for (int i = 0; i < n; ++i) {
    double norm = 0.0;
    for (int w = 0; w < words; ++w) {
      hist[i][w] *= float(std::log((n + 1.0) / (docFreq[w] + 1.0)));
      norm += double(hist[i][w]) * hist[i][w];
    }
    const float inv = norm > 0.0 ? float(1.0 / std::sqrt(norm)) : 0.f;
    for (float& v : hist[i]) v *= inv;
  }
  return hist;
}

// Cells per image side of the map from a preselected pair's first look to its full matching.
constexpr int kGuideCells = 8;

int CellOf(const Keypoint& k, const FeatureSet& f) {
  const int cx = std::clamp(int(k.x * kGuideCells / std::max(1, f.width)), 0, kGuideCells - 1);
  const int cy = std::clamp(int(k.y * kGuideCells / std::max(1, f.height)), 0, kGuideCells - 1);
  return cy * kGuideCells + cx;
}

// Cells of `cell` and its eight neighbours.
std::vector<int> AroundCell(int cell) {
  std::vector<int> out;
  const int cx = cell % kGuideCells, cy = cell / kGuideCells;
  for (int y = std::max(0, cy - 1); y <= std::min(kGuideCells - 1, cy + 1); ++y)
    for (int x = std::max(0, cx - 1); x <= std::min(kGuideCells - 1, cx + 1); ++x)
      out.push_back(y * kGuideCells + x);
  return out;
}

// Full matching of a preselected pair guided by the verified matches of its strongest features:
// each cell of a is searched only against the cells of b that the verified matches of it and of
// its neighbour cells land in, widened by a cell (parallax, and the overlap's edge). Cells of a
// with no verified match nearby are not searched. Mutual ratio test as in MatchDescriptors,
// over the cells searched.
std::vector<std::pair<int, int>> GuidedMatches(const FeatureSet& a, const FeatureSet& b,
                                               const std::vector<float>& ra, const std::vector<float>& rb,
                                               const std::vector<std::pair<int, int>>& guides, double ratio) {
  constexpr int kCells = kGuideCells * kGuideCells;
  std::vector<std::vector<char>> allowed(kCells, std::vector<char>(kCells, 0));
  for (const auto& [i, j] : guides) {
    const std::vector<int> bCells = AroundCell(CellOf(b.keys[j], b));
    for (const int ca : AroundCell(CellOf(a.keys[i], a)))
      for (const int cb : bCells) allowed[ca][cb] = 1;
  }
  std::vector<std::vector<int>> inA(kCells), inB(kCells);
  for (int i = 0; i < int(a.keys.size()); ++i) inA[CellOf(a.keys[i], a)].push_back(i);
  for (int j = 0; j < int(b.keys.size()); ++j) inB[CellOf(b.keys[j], b)].push_back(j);

  std::vector<NearestTwo> rowBest(a.keys.size()), colBest(b.keys.size());
  // Quantised once; each cell's search takes its rows and columns from these.
  thread_local std::vector<std::uint8_t> qa, subA;
  thread_local std::vector<std::int8_t> qb, subB;
  QuantiseRows(ra.data(), int(a.keys.size()), qa);
  QuantiseColumns(rb.data(), int(b.keys.size()), qb);
  thread_local std::vector<NearestTwo> rows, cols;
  std::vector<int> columns;
  for (int ca = 0; ca < kCells; ++ca) {
    if (inA[ca].empty()) continue;
    columns.clear();
    for (int cb = 0; cb < kCells; ++cb)
      if (allowed[ca][cb]) columns.insert(columns.end(), inB[cb].begin(), inB[cb].end());
    if (columns.size() < 2) continue;
    subA.resize(inA[ca].size() * kDescriptorSize);
    for (size_t r = 0; r < inA[ca].size(); ++r)
      std::copy_n(qa.data() + size_t(inA[ca][r]) * kDescriptorSize, kDescriptorSize,
                  subA.data() + r * kDescriptorSize);
    subB.resize(columns.size() * kDescriptorSize);
    for (size_t c = 0; c < columns.size(); ++c)
      std::copy_n(qb.data() + size_t(columns[c]) * kDescriptorSize, kDescriptorSize,
                  subB.data() + c * kDescriptorSize);
    SearchNearest(subA.data(), int(inA[ca].size()), subB.data(), int(columns.size()), SearchKernel::Best,
                  rows, cols);
    for (size_t r = 0; r < rows.size(); ++r) {
      NearestTwo best = rows[r];
      if (best.idx >= 0) best.idx = columns[best.idx];
      rowBest[inA[ca][r]] = best;
    }
    // A column seen from several cells of a keeps its two best over all of them.
    for (size_t c = 0; c < cols.size(); ++c) {
      if (cols[c].idx < 0) continue;
      NearestTwo& into = colBest[columns[c]];
      const NearestTwo& seen = cols[c];
      if (seen.s1 > into.s1) {
        into.s2 = std::max(into.s1, seen.s2);
        into.s1 = seen.s1;
        into.idx = inA[ca][seen.idx];
      } else {
        into.s2 = std::max(into.s2, seen.s1);
      }
    }
  }
  return MutualMatches(rowBest, colBest, ratio);
}

}  // namespace

std::vector<std::pair<int, int>> VerifyMatches(const FeatureSet& a, const FeatureSet& b,
                                               const std::vector<std::pair<int, int>>& matches,
                                               const MatchOptions& options) {
  std::vector<std::pair<int, int>> inliers;
  if (int(matches.size()) < std::max(options.minInliers, 8)) return inliers;
  std::vector<cv::Point2d> pa, pb;
  pa.reserve(matches.size());
  pb.reserve(matches.size());
  const double thrA = options.threshold / a.scale;
  const double thrB = options.threshold / b.scale;
  const double thr = std::max(thrA, thrB);
  cv::Mat mask;
  if (options.focal > 0.0) {
    const double f = options.focal;
    for (const auto& [i, j] : matches) {
      pa.emplace_back((a.keys[i].x - a.width * 0.5) / f, (a.keys[i].y - a.height * 0.5) / f);
      pb.emplace_back((b.keys[j].x - b.width * 0.5) / f, (b.keys[j].y - b.height * 0.5) / f);
    }
    cv::Mat E = cv::findEssentialMat(pa, pb, 1.0, cv::Point2d(0, 0), cv::RANSAC, options.confidence, thr / f,
                                     options.maxIterations, mask);
    if (E.empty()) return inliers;
  } else {
    for (const auto& [i, j] : matches) {
      pa.emplace_back(a.keys[i].x, a.keys[i].y);
      pb.emplace_back(b.keys[j].x, b.keys[j].y);
    }
    cv::Mat F =
        cv::findFundamentalMat(pa, pb, cv::FM_RANSAC, thr, options.confidence, options.maxIterations, mask);
    if (F.empty()) return inliers;
  }
  for (size_t k = 0; k < matches.size(); ++k)
    if (mask.at<uchar>(int(k))) inliers.push_back(matches[k]);
  if (int(inliers.size()) < options.minInliers) inliers.clear();
  return inliers;
}

namespace {

// One candidate pair: matched in full, or, when preselected, first on the strongest features
// (the keys are ordered by response): a pair whose strongest features give too few verified
// matches shares too little, and the verified ones guide the full matching.
std::vector<std::pair<int, int>> MatchPair(const FeatureSet& a, const FeatureSet& b,
                                           const MatchOptions& options, std::atomic<int>& full) {
  const int na = int(a.keys.size()), nb = int(b.keys.size());
  thread_local std::vector<float> ra, rb;  // reused from pair to pair
  auto wholeSets = [&] {
    ToRootSift(a.descriptors.data(), na, ra);
    ToRootSift(b.descriptors.data(), nb, rb);
    ++full;
  };
  const int strongest = options.preemptiveFeatures;
  if (strongest <= 0 || (na <= 2 * strongest && nb <= 2 * strongest)) {
    wholeSets();
    return VerifyMatches(a, b, MatchDescriptors(ra, rb, options.ratio), options);
  }
  ToRootSift(a.descriptors.data(), std::min(na, strongest), ra);
  ToRootSift(b.descriptors.data(), std::min(nb, strongest), rb);
  // The first look decides and guides, it need not find the best model: fewer hypotheses do.
  MatchOptions first = options;
  first.minInliers = options.preemptiveMinMatches;
  first.confidence = 0.999;
  first.maxIterations = 300;
  const auto guides = VerifyMatches(a, b, MatchDescriptors(ra, rb, options.ratio), first);
  if (guides.empty()) return {};
  wholeSets();
  return VerifyMatches(a, b, GuidedMatches(a, b, ra, rb, guides, options.ratio), options);
}

}  // namespace

std::vector<std::pair<int, int>> SelectPairs(const std::vector<FeatureSet>& features,
                                             const std::vector<std::array<double, 3>>& positions,
                                             const MatchOptions& options) {
  const int n = int(features.size());
  std::vector<std::pair<int, int>> pairs;
  // With n <= neighbours + 1 each image would pick all the others anyway: 33 images with 32
  // neighbours give all 528 pairs without building histograms.
  if (n <= options.exhaustiveLimit || n <= options.neighbours + 1) {
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j) pairs.emplace_back(i, j);
    return pairs;
  }
  // Candidates from three sources, joined: each image's most similar images by visual words,
  // its nearest images by position (where both have one), and its neighbours in the list, which
  // is in the order the photographs were taken more often than not.
  auto hasPosition = [&](int i) {
    return int(positions.size()) == n &&
           (positions[i][0] != 0.0 || positions[i][1] != 0.0 || positions[i][2] != 0.0);
  };
  const std::vector<std::vector<float>> hist = WordHistograms(features, 512, options.threads);
  // The set merges a pair picked from both sides or by several sources and keeps the ascending
  // order. An image picked by many others can end up with more than `neighbours` partners.
  std::set<std::pair<int, int>> chosen;
  auto choose = [&](int i, int j) { chosen.emplace(std::min(i, j), std::max(i, j)); };
  std::vector<std::pair<double, int>> ranked;  // (distance-like key, image) ascending
  for (int i = 0; i < n; ++i) {
    ranked.clear();
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      double s = 0.0;
      for (size_t w = 0; w < hist[i].size(); ++w) s += double(hist[i][w]) * hist[j][w];
      // Negated so that the ascending sort puts the most similar image first; equal scores go to
      // the lower index.
      ranked.emplace_back(-s, j);
    }
    std::sort(ranked.begin(), ranked.end());
    for (int r = 0; r < std::min<int>(options.neighbours, int(ranked.size())); ++r)
      choose(i, ranked[r].second);
    if (hasPosition(i)) {
      ranked.clear();
      for (int j = 0; j < n; ++j) {
        if (j == i || !hasPosition(j)) continue;
        const double dx = positions[i][0] - positions[j][0], dy = positions[i][1] - positions[j][1],
                     dz = positions[i][2] - positions[j][2];
        ranked.emplace_back(dx * dx + dy * dy + dz * dz, j);
      }
      std::sort(ranked.begin(), ranked.end());
      for (int r = 0; r < std::min<int>(options.neighbours, int(ranked.size())); ++r)
        choose(i, ranked[r].second);
    }
    // Looking forward is enough, since earlier images have already added their own followers:
    // image 5 with 3 neighbours adds 6, 7 and 8.
    for (int d = 1; d <= options.sequenceNeighbours && i + d < n; ++d) choose(i, i + d);
  }
  pairs.assign(chosen.begin(), chosen.end());
  return pairs;
}

std::vector<std::pair<int, int>> SharedPartnerPairs(int images, const std::vector<PairMatches>& verified,
                                                    const std::set<std::pair<int, int>>& tried,
                                                    int minShared) {
  std::vector<std::vector<int>> partners(std::max(0, images));
  for (const PairMatches& p : verified)
    if (p.i >= 0 && p.j >= 0 && p.i < images && p.j < images && p.i != p.j) {
      partners[p.i].push_back(p.j);
      partners[p.j].push_back(p.i);
    }
  std::vector<std::pair<int, int>> pairs;
  std::vector<int> shared(std::max(0, images), 0);
  for (int i = 0; i < images; ++i) {
    std::fill(shared.begin(), shared.end(), 0);
    for (const int j : partners[i])
      for (const int k : partners[j])
        if (k > i) ++shared[k];
    for (int k = i + 1; k < images; ++k)
      if (shared[k] >= minShared && !tried.count({i, k})) pairs.emplace_back(i, k);
  }
  return pairs;
}

bool MatchPairs(const std::vector<FeatureSet>& features, const std::vector<std::pair<int, int>>& candidates,
                const MatchOptions& options, const RunControl& run, std::vector<PairMatches>& out) {
  const int n = int(candidates.size());
  std::vector<PairMatches> results(n);
  std::atomic<int> done{0}, full{0};
  ParallelFor(
      n, run.Threads(),
      [&](int k) {
        const auto [i, j] = candidates[k];
        const FeatureSet& a = features[i];
        const FeatureSet& b = features[j];
        results[k].i = i;
        results[k].j = j;
        if (a.keys.size() >= 2 && b.keys.size() >= 2) results[k].matches = MatchPair(a, b, options, full);
        const int d = ++done;
        run.Step(double(d) / n, "matching features");
      },
      [&] { return run.Aborted(); });
  if (run.Aborted()) return false;
  if (options.preemptiveFeatures > 0)
    run.Log(Format("%d of %d candidate pairs share enough strong features to be matched in full", full.load(),
                   n));
  out.clear();
  for (PairMatches& p : results)
    if (!p.matches.empty()) out.push_back(std::move(p));
  return true;
}

}  // namespace engine

}  // namespace pixolt
