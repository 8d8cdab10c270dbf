/*
 * Finds mutual nearest neighbours between two descriptor sets by comparing every pair.
 * MatchDescriptors packs b into panels, multiplies four rows of a by one panel at a time through a
 * tile function picked for the CPU, and offers each similarity to the best-two record of its row
 * and of its column. Pairs are chosen only after the last tile, when both records are complete.
 * Its input must be unit vectors such as ToRootSift makes, because the ratio test derives
 * distances from dot products.
 */
#include "outside/engine/descriptor_matcher.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "outside/engine/engine_files.h"

namespace pixolt::engine {
namespace {

constexpr int D = kDescriptorSize;
constexpr int kRows = 4;   // rows of a per micro-tile
constexpr int kCols = 16;  // columns of b per panel

// Best and second-best similarity (dot product of unit vectors) seen so far.
struct Best {
  float s1 = -2.f;
  float s2 = -2.f;
  int idx = -1;
  void Offer(float s, int i) {
    // On a tie the earlier index stays and the equal score becomes s2, so two equally good
    // candidates fail the ratio test for ratios up to 1.
    if (s > s1) {
      s2 = s1;
      s1 = s;
      idx = i;
    } else if (s > s2) {
      s2 = s;
    }
  }
};

// b packed in panels of 16 columns, dimension-major inside a panel: panel[d * 16 + c].
std::vector<float> PackPanels(const std::vector<float>& b, int nb) {
  const int panels = (nb + kCols - 1) / kCols;
  // The last panel is padded with zero columns: 18 descriptors take two panels, with 14 columns of
  // the second unused.
  std::vector<float> packed(size_t(panels) * D * kCols, 0.f);
  for (int j = 0; j < nb; ++j) {
    float* panel = packed.data() + size_t(j / kCols) * D * kCols;
    const int c = j % kCols;
    for (int d = 0; d < D; ++d) panel[d * kCols + c] = b[size_t(j) * D + d];
  }
  return packed;
}

// dots[r * 16 + c] = a row r . panel column c, for 4 rows of a.
using TileFn = void (*)(const float* a0, const float* panel, float* dots);

void TileGeneric(const float* a0, const float* panel, float* dots) {
  float acc[kRows][kCols] = {};
  for (int d = 0; d < D; ++d) {
    const float* p = panel + d * kCols;
    for (int r = 0; r < kRows; ++r) {
      const float av = a0[r * D + d];
      for (int c = 0; c < kCols; ++c) acc[r][c] += av * p[c];
    }
  }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) dots[r * kCols + c] = acc[r][c];
}

// Only this function is compiled for AVX2 and FMA, so it must be reached through the check in
// PickTile.
__attribute__((target("avx2,fma"))) void TileAvx2(const float* a0, const float* panel, float* dots) {
  __m256 acc[kRows][2];
  for (int r = 0; r < kRows; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_ps();
  for (int d = 0; d < D; ++d) {
    const __m256 p0 = _mm256_loadu_ps(panel + d * kCols);
    const __m256 p1 = _mm256_loadu_ps(panel + d * kCols + 8);
    for (int r = 0; r < kRows; ++r) {
      const __m256 av = _mm256_broadcast_ss(a0 + r * D + d);
      acc[r][0] = _mm256_fmadd_ps(av, p0, acc[r][0]);
      acc[r][1] = _mm256_fmadd_ps(av, p1, acc[r][1]);
    }
  }
  for (int r = 0; r < kRows; ++r) {
    _mm256_storeu_ps(dots + r * kCols, acc[r][0]);
    _mm256_storeu_ps(dots + r * kCols + 8, acc[r][1]);
  }
}

TileFn PickTile() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return TileAvx2;
  return TileGeneric;
}

// With s1 = 0.92 and s2 = 0.5 the distances are 0.4 and 1, which passes at ratio 0.8. The clamp at
// 0 covers dot products that rounding lifts above 1.
bool PassesRatio(const Best& b, double ratio) {
  // Distances of unit vectors: d^2 = 2 - 2 s.
  const double d1 = std::sqrt(std::max(0.0, 2.0 - 2.0 * b.s1));
  const double d2 = std::sqrt(std::max(0.0, 2.0 - 2.0 * b.s2));
  return b.idx >= 0 && d1 < ratio * d2;
}

}  // namespace

std::vector<float> ToRootSift(const std::uint8_t* descriptors, int n) {
  std::vector<float> out(size_t(n) * D);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* s = descriptors + size_t(i) * D;
    float sum = 0.f;
    for (int d = 0; d < D; ++d) sum += s[d];
    // Dividing by the sum before the square root gives unit length: bytes 9 and 16 among zeros
    // become 0.6 and 0.8. An all-zero descriptor stays zero.
    const float inv = sum > 0.f ? 1.f / sum : 0.f;
    float* o = out.data() + size_t(i) * D;
    for (int d = 0; d < D; ++d) o[d] = std::sqrt(s[d] * inv);
  }
  return out;
}

std::vector<std::pair<int, int>> MatchDescriptors(const std::vector<float>& a, const std::vector<float>& b,
                                                  double ratio) {
  static const TileFn tile = PickTile();
  const int na = int(a.size() / D);
  const int nb = int(b.size() / D);
  std::vector<std::pair<int, int>> result;
  // The ratio test needs a second neighbour on both sides.
  if (na < 2 || nb < 2) return result;

  const std::vector<float> panels = PackPanels(b, nb);
  const int nPanels = (nb + kCols - 1) / kCols;
  std::vector<Best> rowBest(na), colBest(nb);
  float padded[kRows * D];
  float dots[kRows * kCols];
  for (int i0 = 0; i0 < na; i0 += kRows) {
    const int rows = std::min(kRows, na - i0);
    const float* a0 = a.data() + size_t(i0) * D;
    // The tile reads four full rows, so a short last block is copied into a zero-padded one to
    // keep the reads inside a.
    if (rows < kRows) {
      std::fill(std::begin(padded), std::end(padded), 0.f);
      std::copy(a0, a0 + size_t(rows) * D, padded);
      a0 = padded;
    }
    for (int p = 0; p < nPanels; ++p) {
      tile(a0, panels.data() + size_t(p) * D * kCols, dots);
      const int j0 = p * kCols;
      const int cols = std::min(kCols, nb - j0);
      for (int r = 0; r < rows; ++r) {
        Best& rb = rowBest[i0 + r];
        for (int c = 0; c < cols; ++c) {
          const float s = dots[r * kCols + c];
          rb.Offer(s, j0 + c);
          colBest[j0 + c].Offer(s, i0 + r);
        }
      }
    }
  }
  for (int i = 0; i < na; ++i) {
    const Best& rb = rowBest[i];
    if (!PassesRatio(rb, ratio)) continue;
    const Best& cb = colBest[rb.idx];
    // The pair stands only if b's best row is i again, so no index occurs twice on either side.
    if (cb.idx != i || !PassesRatio(cb, ratio)) continue;
    result.emplace_back(i, rb.idx);
  }
  return result;
}

}  // namespace pixolt::engine
