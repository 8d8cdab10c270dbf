#include "support/parallel_for.h"

#include <atomic>

namespace pixolt {

namespace support {

void ParallelFor(int n, int threads, const std::function<void(int)>& body,
                 const std::function<bool()>& stop) {
  if (n <= 0) return;
  threads = std::clamp(threads, 1, n);
  std::atomic<int> next{0};
  auto worker = [&] {
    for (;;) {
      if (stop && stop()) return;
      const int i = next.fetch_add(1);
      if (i >= n) return;
      body(i);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(threads - 1);
  try {
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the items.
  }
  worker();
  for (auto& t : pool) t.join();
}

}  // namespace support

}  // namespace pixolt
