#pragma once
// The two ways work is spread over the cores outside the dense stage's pipeline: items handed out
// one by one (uneven work: images, pairs), or consecutive ranges (even work over many small items:
// the points of a cloud).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace pixolt {

namespace support {

// Runs body(i) for i in [0, n) on `threads` threads, items handed out in order. Stops handing
// out items once `stop()` is true. Results must be written per item, so that the outcome does
// not depend on which thread ran what.
void ParallelFor(int n, int threads, const std::function<void(int)>& body,
                 const std::function<bool()>& stop = {});

// Splits [0, n) into consecutive ranges, one per core and none smaller than `minPerPart` items,
// and runs body(part, begin, end) for each in parallel; returns the number of ranges. body must
// write only its own part. When no more threads can be had, the calling thread runs the rest.
template <typename Index, typename Body>
std::size_t ParallelRanges(Index n, Index minPerPart, const Body& body) {
  const auto cores = static_cast<Index>(std::max(1u, std::thread::hardware_concurrency()));
  const auto parts =
      static_cast<std::size_t>(std::clamp<Index>(n / std::max<Index>(minPerPart, 1), 1, cores));
  auto run = [&](std::size_t part) {
    body(part, n * static_cast<Index>(part) / static_cast<Index>(parts),
         n * static_cast<Index>(part + 1) / static_cast<Index>(parts));
  };
  std::vector<std::thread> workers;
  std::size_t started = 1;
  try {
    for (; started < parts; ++started) workers.emplace_back(run, started);
  } catch (const std::system_error&) {
  }
  run(0);
  for (std::size_t part = started; part < parts; ++part) run(part);
  for (std::thread& t : workers) t.join();
  return parts;
}

}  // namespace support

}  // namespace pixolt
