// Runs a libFuzzer target without libFuzzer: seeds from the target (PixoltFuzzSeeds, optional),
// then a fixed number of deterministic mutations (bit flips, truncations, insertions, splices)
// and random inputs. The test fails by crashing or hanging, as under libFuzzer itself.
// Usage: <program> [iterations] [seconds]

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// A target may give seeds: valid inputs whose mutations reach deep into the reader.
namespace pixolt {
std::vector<std::string> PixoltFuzzSeeds() __attribute__((weak));
}

namespace {
void Run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string Mutate(const std::string& base, std::mt19937& rng) {
  std::string s = base;
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < steps; ++k) {
    switch (rng() % 6) {
      case 0:
        if (!s.empty()) s[rng() % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (!s.empty()) s.resize(rng() % s.size());
        break;
      case 2:
        s.insert(s.begin() + static_cast<long>(s.empty() ? 0 : rng() % s.size()), static_cast<char>(rng()));
        break;
      case 3:
        if (!s.empty()) s[rng() % s.size()] = static_cast<char>(rng() % 2 ? 0xFF : 0x00);
        break;
      case 4:
        if (s.size() > 4) {
          const std::size_t at = rng() % (s.size() - 4);
          const std::uint32_t v = rng() % 3 == 0 ? 0x7FFFFFFFu : rng();
          for (int b = 0; b < 4; ++b) s[at + static_cast<std::size_t>(b)] = static_cast<char>(v >> (8 * b));
        }
        break;
      default:
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 8);
        break;
    }
  }
  return s;
}
}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  std::vector<std::string> seeds;
  if (pixolt::PixoltFuzzSeeds) seeds = pixolt::PixoltFuzzSeeds();
  seeds.push_back("");
  for (const auto& s : seeds) Run(s);
  std::mt19937 rng(12345);
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (; done < iterations; ++done) {
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > seconds) break;
    if (done % 5 == 4) {
      std::string random(rng() % 256, '\0');
      for (char& c : random) c = static_cast<char>(rng());
      Run(random);
    } else {
      Run(Mutate(seeds[static_cast<std::size_t>(done) % seeds.size()], rng));
    }
  }
  std::printf("fuzz: %zu seeds, %ld inputs, no crash\n", seeds.size(), done);
  return 0;
}
