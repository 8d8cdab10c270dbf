#pragma once
// Deterministic randomness: the same seed gives the same scene and the same photographs on every
// machine and with any number of threads. Sequences come from SplitMix64; per-pixel values come
// from hashing their coordinates, so no state is shared between threads.

#include <cmath>
#include <cstdint>

namespace pixolt {

namespace synth {

inline std::uint64_t Mix64(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

inline std::uint64_t Hash(std::uint64_t a, std::uint64_t b) {
  return Mix64(a * 0x9e3779b97f4a7c15ULL + Mix64(b));
}
inline std::uint64_t Hash(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return Hash(Hash(a, b), c);
}
inline std::uint64_t Hash(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  return Hash(Hash(a, b, c), d);
}

// [0, 1) from the top 53 bits.
inline double ToUnit(std::uint64_t h) {
  return double(h >> 11) * (1.0 / 9007199254740992.0);
}

class Random {
 public:
  explicit Random(std::uint64_t seed) : m_state(Mix64(seed ^ 0x5851f42d4c957f2dULL)) {}
  std::uint64_t Next() {
    m_state += 0x9e3779b97f4a7c15ULL;
    return Mix64(m_state);
  }
  double Uniform() { return ToUnit(Next()); }
  double Uniform(double a, double b) { return a + (b - a) * Uniform(); }
  // 0 .. n-1
  int Index(int n) { return int(Uniform() * n) % (n > 0 ? n : 1); }
  // Standard normal (Box-Muller).
  double Normal() {
    const double u1 = 1.0 - Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
  }

 private:
  std::uint64_t m_state;
};

}  // namespace synth

}  // namespace pixolt
