#pragma once
// The kinds of work items rank 0 hands out: the first byte of a work message.

#include <cstdint>

namespace pixolt {

namespace distributed {

enum ItemKind : std::uint8_t { kFeatures = 1, kMatches = 2, kDensePair = 3 };

}  // namespace distributed

}  // namespace pixolt
