/*
 * Checks that ParallelFor runs each item once and can stop early, and that the ranges of
 * ParallelRanges join up from 0 to n.
 */
#include "support/parallel_for.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace pixolt::support {

TEST(ParallelFor, RunsEveryItemOnceAndStopsHandingOut) {
  for (int threads : {1, 3, 64}) {
    std::vector<std::atomic<int>> runs(1000);
    ParallelFor(int(runs.size()), threads, [&](int i) { runs[i].fetch_add(1); });
    for (const auto& r : runs) ASSERT_EQ(r.load(), 1) << threads << " threads";
  }
  // Workers ask `stop` before taking an item, so three may still be inside one when the tenth
  // finishes: at most 13 run.
  std::atomic<int> done{0};
  ParallelFor(
      1000, 4, [&](int) { done.fetch_add(1); }, [&] { return done.load() >= 10; });
  EXPECT_LT(done.load(), 1000);
  ParallelFor(0, 4, [&](int) { FAIL(); });
}

TEST(ParallelRanges, CoversTheRangeInConsecutiveParts) {
  for (std::int64_t n : {std::int64_t{0}, std::int64_t{5}, std::int64_t{100000}, std::int64_t{1} << 22}) {
    // At most 4194304 / 65536 = 64 slots get used, fewer with fewer cores.
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges(1024, {-1, -1});
    const std::size_t parts =
        ParallelRanges<std::int64_t>(n, 1 << 16, [&](std::size_t part, std::int64_t begin, std::int64_t end) {
          ranges[part] = {begin, end};
        });
    ASSERT_GE(parts, 1u);
    std::int64_t expected = 0;
    for (std::size_t p = 0; p < parts; ++p) {
      EXPECT_EQ(ranges[p].first, expected) << "n " << n << " part " << p;
      // A lone range may fall below the minimum: n = 5 gives one part of 5 items, n = 0 an empty
      // one.
      if (parts > 1) {
        EXPECT_GE(ranges[p].second - ranges[p].first, 1 << 16);
      }
      expected = ranges[p].second;
    }
    EXPECT_EQ(expected, n);
  }
}

}  // namespace pixolt::support
