#pragma once
// Nearest-neighbour matching of SIFT descriptors: RootSIFT, ratio test both ways, mutual check.

#include <cstdint>
#include <utility>
#include <vector>

namespace pixolt {

namespace engine {

// RootSIFT (L1-normalised, square-rooted: unit length) of n descriptors of 128 bytes.
std::vector<float> ToRootSift(const std::uint8_t* descriptors, int n);

// Pairs (index in a, index in b) that are each other's nearest neighbour and pass the ratio
// test (best distance < ratio * second best) in both directions. Ascending by index in a.
std::vector<std::pair<int, int>> MatchDescriptors(const std::vector<float>& a, const std::vector<float>& b,
                                                  double ratio);

}  // namespace engine

}  // namespace pixolt
