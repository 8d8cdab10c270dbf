// Runs a libFuzzer target without libFuzzer: seeds from the target (PixoltFuzzSeeds, optional),
// then a fixed number of deterministic mutations (bit flips, truncations, insertions, splices)
// and random inputs. The test fails by crashing or hanging, as under libFuzzer itself.
// Usage: <program> [iterations] [seconds] [corpus folder]   (the folder's files are seeds too)
//        <program> --write-seeds FOLDER                     (writes the target's own seeds there)

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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
  std::vector<std::string> seeds;
  if (pixolt::PixoltFuzzSeeds) seeds = pixolt::PixoltFuzzSeeds();
  if (argc == 3 && std::string(argv[1]) == "--write-seeds") {
    std::filesystem::create_directories(argv[2]);
    for (std::size_t i = 0; i < seeds.size(); ++i)
      std::ofstream(std::filesystem::path(argv[2]) / ("seed-" + std::to_string(i)), std::ios::binary)
          .write(seeds[i].data(), static_cast<std::streamsize>(seeds[i].size()));
    std::printf("fuzz: %zu seeds written to %s\n", seeds.size(), argv[2]);
    return 0;
  }
  const long iterations = argc > 1 ? std::atol(argv[1]) : 20000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
  if (argc > 3) {
    // In name order, so that a run is the same on every machine.
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(argv[3], ec), end; !ec && it != end; it.increment(ec))
      files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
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
