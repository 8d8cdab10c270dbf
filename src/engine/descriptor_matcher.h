#pragma once
// Nearest-neighbour matching of SIFT descriptors: RootSIFT, ratio test both ways, mutual check.

#include <cstdint>
#include <utility>
#include <vector>

namespace pixolt {

namespace engine {

// RootSIFT (L1-normalised, square-rooted: unit length) of n descriptors of 128 bytes.
std::vector<float> ToRootSift(const std::uint8_t* descriptors, int n);
// The same into `out`, whose memory is reused: matching converts two images per pair, and fresh
// buffers of megabytes cost more in zeroing and page faults than the conversion itself.
void ToRootSift(const std::uint8_t* descriptors, int n, std::vector<float>& out);

// The instruction set of the nearest-neighbour search. Best is the fastest the processor has;
// Generic and Avx512Vnni give the same matches, Avx2 may differ where its 16-bit pair sums
// saturate (two large adjacent bins in both descriptors).
enum class SearchKernel { Generic, Avx2, Avx512Vnni, Best };
// Whether the processor runs `kernel` (Generic and Best always).
bool KernelAvailable(SearchKernel kernel);

// Best and second-best similarity (dot product of unit vectors) and the index of the best.
struct NearestTwo {
  float s1 = -2.f;
  float s2 = -2.f;
  int idx = -1;
};

// The two nearest of every row of a among b (rowBest, size na) and of every row of b among a
// (colBest, size nb). A kernel the processor lacks falls back to Best.
void SearchNearest(const std::vector<float>& a, const std::vector<float>& b, SearchKernel kernel,
                   std::vector<NearestTwo>& rowBest, std::vector<NearestTwo>& colBest);

// The same on descriptors quantised once for many searches (QuantiseRows for a, QuantiseColumns
// for b), n rows of 128 bytes each.
void SearchNearest(const std::uint8_t* qa, int na, const std::int8_t* qb, int nb, SearchKernel kernel,
                   std::vector<NearestTwo>& rowBest, std::vector<NearestTwo>& colBest);
void QuantiseRows(const float* a, int n, std::vector<std::uint8_t>& q);
void QuantiseColumns(const float* b, int n, std::vector<std::int8_t>& q);

// Lowe's test: best distance < ratio * second best.
bool PassesRatio(const NearestTwo& best, double ratio);

// Pairs (i, rowBest[i].idx) that are each other's nearest neighbour (colBest) and pass the ratio
// test in both directions, ascending by i.
std::vector<std::pair<int, int>> MutualMatches(const std::vector<NearestTwo>& rowBest,
                                               const std::vector<NearestTwo>& colBest, double ratio);

// Pairs (index in a, index in b) that are each other's nearest neighbour and pass the ratio
// test (best distance < ratio * second best) in both directions. Ascending by index in a. A
// kernel the processor lacks falls back to Best.
std::vector<std::pair<int, int>> MatchDescriptors(const std::vector<float>& a, const std::vector<float>& b,
                                                  double ratio, SearchKernel kernel = SearchKernel::Best);

}  // namespace engine

}  // namespace pixolt
