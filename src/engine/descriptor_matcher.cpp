#include "engine/descriptor_matcher.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/engine_files.h"

namespace pixolt {

namespace engine {
namespace {

constexpr int D = kDescriptorSize;
constexpr int kRows = 4;   // rows of a per micro-tile
constexpr int kCols = 16;  // columns of b per panel

// Best and second-best similarity seen so far.
struct Best : NearestTwo {
  void Offer(float s, int i) {
    if (s > s1) {
      s2 = s1;
      s1 = s;
      idx = i;
    } else if (s > s2) {
      s2 = s;
    }
  }
};

// Similarities are computed on quantised RootSIFT: a as unsigned bytes (x kScaleA), b as signed
// bytes (x kScaleB), components clipped at kClip (one bin holding a quarter of a descriptor's
// mass is already rare), which doubles the resolution of the common small values. The 16-bit
// pair sums of the byte multiply saturate only when two adjacent bins both exceed 0.5.
constexpr float kClip = 0.5f;
constexpr int kScaleA = 510;
constexpr int kScaleB = 254;
constexpr float kInvScale = 1.f / float(kScaleA * kScaleB);
constexpr int kGroups = D / 4;

// lround of the (non-negative) float product, exactly: the sum in double is exact and truncates
// like the floor, and unlike the library call it vectorises.
inline int RoundScaled(float x, int scale) {
  const float p = std::clamp(x, 0.f, kClip) * float(scale);
  return int(double(p) + 0.5);  // NOLINT(bugprone-incorrect-roundings): exact, as said above
}

// b packed in panels of 16 columns; inside a panel, per group of 4 dimensions, the 4 bytes of
// each column in turn: panel[(g * 16 + c) * 4 + k] = b[column c][dimension 4g + k].
void PackPanels(const std::int8_t* qb, int nb, std::vector<std::int8_t>& packed) {
  const int panels = (nb + kCols - 1) / kCols;
  packed.resize(size_t(panels) * D * kCols);
  // The columns past the last descriptor are zero (the buffer is reused).
  std::int8_t* last = packed.data() + size_t(panels - 1) * D * kCols;
  for (int c = nb - (panels - 1) * kCols; c < kCols; ++c)
    for (int g = 0; g < kGroups; ++g) std::memset(last + (g * kCols + c) * 4, 0, 4);
  for (int j = 0; j < nb; ++j) {
    std::int8_t* panel = packed.data() + size_t(j / kCols) * D * kCols;
    const int c = j % kCols;
    const std::int8_t* src = qb + size_t(j) * D;
    for (int g = 0; g < kGroups; ++g) std::memcpy(panel + (g * kCols + c) * 4, src + 4 * g, 4);
  }
}

// dots[r * 16 + c] = a row r . panel column c (integers), for 4 rows of a.

void TileGeneric(const std::uint8_t* a0, const std::int8_t* panel, std::int32_t* dots) {
  std::int32_t acc[kRows][kCols] = {};
  for (int g = 0; g < kGroups; ++g)
    for (int c = 0; c < kCols; ++c) {
      const std::int8_t* p = panel + (g * kCols + c) * 4;
      for (int r = 0; r < kRows; ++r) {
        const std::uint8_t* a = a0 + r * D + 4 * g;
        acc[r][c] += a[0] * p[0] + a[1] * p[1] + a[2] * p[2] + a[3] * p[3];
      }
    }
  for (int r = 0; r < kRows; ++r)
    for (int c = 0; c < kCols; ++c) dots[r * kCols + c] = acc[r][c];
}

// The whole search on AVX2, best and second-best kept in vector registers as integers (exact:
// a dot is below 2^24, so the float comparison of the generic path orders them alike). Each row
// of a keeps 8 lanes of best / second / column (lane k sees the columns k mod 8), merged at the
// end; each column of b keeps its own. Ties go to the lower index, as in Best::Offer.
struct IntBest {
  std::int32_t s1, s2, idx;
};

__attribute__((target("avx2"))) void SearchAvx2(const std::uint8_t* qa, int na, const std::int8_t* panels,
                                                int nb, std::vector<IntBest>& rows,
                                                std::vector<IntBest>& cols) {
  const int nPanels = (nb + kCols - 1) / kCols;
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i lowest = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::min());
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i last = _mm256_set1_epi32(nb - 1);
  std::vector<std::int32_t> c1(size_t(nPanels) * kCols, std::numeric_limits<std::int32_t>::min());
  std::vector<std::int32_t> c2(c1), ci(c1.size(), -1);
  std::uint8_t padded[kRows * D];
  for (int i0 = 0; i0 < na; i0 += kRows) {
    const int nRows = std::min(kRows, na - i0);
    const std::uint8_t* a0 = qa + size_t(i0) * D;
    if (nRows < kRows) {
      std::fill(std::begin(padded), std::end(padded), 0);
      std::copy(a0, a0 + size_t(nRows) * D, padded);
      a0 = padded;
    }
    __m256i r1[kRows], r2[kRows], ri[kRows];
    for (int r = 0; r < kRows; ++r) {
      r1[r] = r2[r] = lowest;
      ri[r] = _mm256_set1_epi32(-1);
    }
    for (int p = 0; p < nPanels; ++p) {
      const std::int8_t* panel = panels + size_t(p) * D * kCols;
      __m256i acc[kRows][2];
      for (int r = 0; r < kRows; ++r) acc[r][0] = acc[r][1] = _mm256_setzero_si256();
      for (int g = 0; g < kGroups; ++g) {
        const __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + g * kCols * 4));
        const __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(panel + g * kCols * 4 + 32));
        for (int r = 0; r < kRows; ++r) {
          std::int32_t four;
          std::memcpy(&four, a0 + r * D + 4 * g, 4);
          const __m256i av = _mm256_set1_epi32(four);
          acc[r][0] = _mm256_add_epi32(acc[r][0], _mm256_madd_epi16(_mm256_maddubs_epi16(av, p0), ones));
          acc[r][1] = _mm256_add_epi32(acc[r][1], _mm256_madd_epi16(_mm256_maddubs_epi16(av, p1), ones));
        }
      }
      for (int h = 0; h < 2; ++h) {
        const int j0 = p * kCols + h * 8;
        const __m256i colIdx = _mm256_add_epi32(_mm256_set1_epi32(j0), lane);
        const __m256i pad = _mm256_cmpgt_epi32(colIdx, last);  // columns past the end of b
        __m256i C1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c1.data() + j0));
        __m256i C2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c2.data() + j0));
        __m256i CI = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ci.data() + j0));
        for (int r = 0; r < nRows; ++r) {
          const __m256i v = _mm256_blendv_epi8(acc[r][h], lowest, pad);
          const __m256i rowGt = _mm256_cmpgt_epi32(v, r1[r]);
          r2[r] = _mm256_max_epi32(r2[r], _mm256_min_epi32(v, r1[r]));
          r1[r] = _mm256_max_epi32(r1[r], v);
          ri[r] = _mm256_blendv_epi8(ri[r], colIdx, rowGt);
          const __m256i colGt = _mm256_cmpgt_epi32(v, C1);
          C2 = _mm256_max_epi32(C2, _mm256_min_epi32(v, C1));
          C1 = _mm256_max_epi32(C1, v);
          CI = _mm256_blendv_epi8(CI, _mm256_set1_epi32(i0 + r), colGt);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c1.data() + j0), C1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c2.data() + j0), C2);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ci.data() + j0), CI);
      }
    }
    for (int r = 0; r < nRows; ++r) {
      alignas(32) std::int32_t b1[8], b2[8], bi[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(b1), r1[r]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(b2), r2[r]);
      _mm256_store_si256(reinterpret_cast<__m256i*>(bi), ri[r]);
      int best = -1;
      for (int k = 0; k < 8; ++k)
        if (bi[k] >= 0 && (best < 0 || b1[k] > b1[best] || (b1[k] == b1[best] && bi[k] < bi[best]))) best = k;
      IntBest out{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(), -1};
      if (best >= 0) {
        out.s1 = b1[best];
        out.idx = bi[best];
        for (int k = 0; k < 8; ++k) {
          out.s2 = std::max(out.s2, b2[k]);
          if (k != best) out.s2 = std::max(out.s2, b1[k]);
        }
      }
      rows[size_t(i0) + size_t(r)] = out;
    }
  }
  for (int j = 0; j < nb; ++j) cols[size_t(j)] = {c1[size_t(j)], c2[size_t(j)], ci[size_t(j)]};
}

// Lane-wise maximum and minimum through the masked forms: GCC 12's plain forms start from an
// undefined register and warn about it.
__attribute__((target("avx512f"))) inline __m512i Max512(__m512i a, __m512i b) {
  return _mm512_mask_max_epi32(a, 0xFFFF, a, b);
}
__attribute__((target("avx512f"))) inline __m512i Min512(__m512i a, __m512i b) {
  return _mm512_mask_min_epi32(a, 0xFFFF, a, b);
}

// The same search with AVX-512 VNNI: one register holds a whole panel row of 16 columns, and one
// instruction forms the 4-byte dot products and adds them in 32 bits (no saturating 16-bit pair
// sums, so the dots are exactly the generic path's). Each row keeps 16 lanes (lane k sees the
// columns k mod 16).
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void SearchAvx512Vnni(const std::uint8_t* qa, int na,
                                                                             const std::int8_t* panels,
                                                                             int nb,
                                                                             std::vector<IntBest>& rows,
                                                                             std::vector<IntBest>& cols) {
  constexpr int kVnniRows = 8;
  const int nPanels = (nb + kCols - 1) / kCols;
  const __m512i lowest = _mm512_set1_epi32(std::numeric_limits<std::int32_t>::min());
  const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i last = _mm512_set1_epi32(nb - 1);
  std::vector<std::int32_t> c1(size_t(nPanels) * kCols, std::numeric_limits<std::int32_t>::min());
  std::vector<std::int32_t> c2(c1), ci(c1.size(), -1);
  std::uint8_t padded[kVnniRows * D];
  for (int i0 = 0; i0 < na; i0 += kVnniRows) {
    const int nRows = std::min(kVnniRows, na - i0);
    const std::uint8_t* a0 = qa + size_t(i0) * D;
    if (nRows < kVnniRows) {
      std::fill(std::begin(padded), std::end(padded), 0);
      std::copy(a0, a0 + size_t(nRows) * D, padded);
      a0 = padded;
    }
    __m512i r1[kVnniRows], r2[kVnniRows], ri[kVnniRows];
    for (int r = 0; r < kVnniRows; ++r) {
      r1[r] = r2[r] = lowest;
      ri[r] = _mm512_set1_epi32(-1);
    }
    for (int p = 0; p < nPanels; ++p) {
      const std::int8_t* panel = panels + size_t(p) * D * kCols;
      __m512i acc[kVnniRows];
      for (int r = 0; r < kVnniRows; ++r) acc[r] = _mm512_setzero_si512();
      for (int g = 0; g < kGroups; ++g) {
        const __m512i pv = _mm512_loadu_si512(panel + g * kCols * 4);
        for (int r = 0; r < kVnniRows; ++r) {
          std::int32_t four;
          std::memcpy(&four, a0 + r * D + 4 * g, 4);
          acc[r] = _mm512_dpbusd_epi32(acc[r], _mm512_set1_epi32(four), pv);
        }
      }
      const int j0 = p * kCols;
      const __m512i colIdx = _mm512_add_epi32(_mm512_set1_epi32(j0), lane);
      const __mmask16 valid = _mm512_cmple_epi32_mask(colIdx, last);  // not past the end of b
      __m512i C1 = _mm512_loadu_si512(c1.data() + j0);
      __m512i C2 = _mm512_loadu_si512(c2.data() + j0);
      __m512i CI = _mm512_loadu_si512(ci.data() + j0);
      for (int r = 0; r < nRows; ++r) {
        const __m512i v = _mm512_mask_blend_epi32(valid, lowest, acc[r]);
        const __mmask16 rowGt = _mm512_cmpgt_epi32_mask(v, r1[r]);
        r2[r] = Max512(r2[r], Min512(v, r1[r]));
        r1[r] = Max512(r1[r], v);
        ri[r] = _mm512_mask_blend_epi32(rowGt, ri[r], colIdx);
        const __mmask16 colGt = _mm512_cmpgt_epi32_mask(v, C1);
        C2 = Max512(C2, Min512(v, C1));
        C1 = Max512(C1, v);
        CI = _mm512_mask_blend_epi32(colGt, CI, _mm512_set1_epi32(i0 + r));
      }
      _mm512_storeu_si512(c1.data() + j0, C1);
      _mm512_storeu_si512(c2.data() + j0, C2);
      _mm512_storeu_si512(ci.data() + j0, CI);
    }
    for (int r = 0; r < nRows; ++r) {
      alignas(64) std::int32_t b1[16], b2[16], bi[16];
      _mm512_store_si512(b1, r1[r]);
      _mm512_store_si512(b2, r2[r]);
      _mm512_store_si512(bi, ri[r]);
      int best = -1;
      for (int k = 0; k < 16; ++k)
        if (bi[k] >= 0 && (best < 0 || b1[k] > b1[best] || (b1[k] == b1[best] && bi[k] < bi[best]))) best = k;
      IntBest out{std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(), -1};
      if (best >= 0) {
        out.s1 = b1[best];
        out.idx = bi[best];
        for (int k = 0; k < 16; ++k) {
          out.s2 = std::max(out.s2, b2[k]);
          if (k != best) out.s2 = std::max(out.s2, b1[k]);
        }
      }
      rows[size_t(i0) + size_t(r)] = out;
    }
  }
  for (int j = 0; j < nb; ++j) cols[size_t(j)] = {c1[size_t(j)], c2[size_t(j)], ci[size_t(j)]};
}

Best ToBest(const IntBest& b) {
  Best out;
  out.idx = b.idx;
  if (b.idx >= 0) {
    out.s1 = float(b.s1) * kInvScale;
    out.s2 = b.s2 == std::numeric_limits<std::int32_t>::min() ? -2.f : float(b.s2) * kInvScale;
  }
  return out;
}

SearchKernel BestKernel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vnni"))
    return SearchKernel::Avx512Vnni;
  return __builtin_cpu_supports("avx2") ? SearchKernel::Avx2 : SearchKernel::Generic;
}

void SearchGeneric(const std::uint8_t* qa, int na, const std::vector<std::int8_t>& panels, int nb,
                   int nPanels, std::vector<Best>& rowBest, std::vector<Best>& colBest) {
  std::uint8_t padded[kRows * D];
  std::int32_t dots[kRows * kCols];
  for (int i0 = 0; i0 < na; i0 += kRows) {
    const int rows = std::min(kRows, na - i0);
    const std::uint8_t* a0 = qa + size_t(i0) * D;
    if (rows < kRows) {
      std::fill(std::begin(padded), std::end(padded), 0);
      std::copy(a0, a0 + size_t(rows) * D, padded);
      a0 = padded;
    }
    for (int p = 0; p < nPanels; ++p) {
      TileGeneric(a0, panels.data() + size_t(p) * D * kCols, dots);
      const int j0 = p * kCols;
      const int cols = std::min(kCols, nb - j0);
      for (int r = 0; r < rows; ++r) {
        Best& rb = rowBest[i0 + r];
        for (int c = 0; c < cols; ++c) {
          const float s = float(dots[r * kCols + c]) * kInvScale;
          rb.Offer(s, j0 + c);
          colBest[j0 + c].Offer(s, i0 + r);
        }
      }
    }
  }
}

}  // namespace

bool PassesRatio(const NearestTwo& b, double ratio) {
  // Distances of unit vectors: d^2 = 2 - 2 s.
  const double d1 = std::sqrt(std::max(0.0, 2.0 - 2.0 * b.s1));
  const double d2 = std::sqrt(std::max(0.0, 2.0 - 2.0 * b.s2));
  return b.idx >= 0 && d1 < ratio * d2;
}

std::vector<float> ToRootSift(const std::uint8_t* descriptors, int n) {
  std::vector<float> out;
  ToRootSift(descriptors, n, out);
  return out;
}

void ToRootSift(const std::uint8_t* descriptors, int n, std::vector<float>& out) {
  out.resize(size_t(n) * D);
  for (int i = 0; i < n; ++i) {
    const std::uint8_t* s = descriptors + size_t(i) * D;
    float sum = 0.f;
    for (int d = 0; d < D; ++d) sum += s[d];
    const float inv = sum > 0.f ? 1.f / sum : 0.f;
    float* o = out.data() + size_t(i) * D;
    for (int d = 0; d < D; ++d) o[d] = std::sqrt(s[d] * inv);
  }
}

void QuantiseRows(const float* a, int n, std::vector<std::uint8_t>& q) {
  q.resize(size_t(n) * D);
  for (size_t k = 0; k < q.size(); ++k) q[k] = std::uint8_t(RoundScaled(a[k], kScaleA));
}

void QuantiseColumns(const float* b, int n, std::vector<std::int8_t>& q) {
  q.resize(size_t(n) * D);
  for (size_t k = 0; k < q.size(); ++k) q[k] = std::int8_t(RoundScaled(b[k], kScaleB));
}

bool KernelAvailable(SearchKernel kernel) {
  static const SearchKernel best = BestKernel();
  return kernel == SearchKernel::Generic || kernel == SearchKernel::Best || int(kernel) <= int(best);
}

void SearchNearest(const std::vector<float>& a, const std::vector<float>& b, SearchKernel kernel,
                   std::vector<NearestTwo>& rowBest, std::vector<NearestTwo>& colBest) {
  // Per thread and reused from pair to pair (see ToRootSift).
  thread_local std::vector<std::uint8_t> qa;
  thread_local std::vector<std::int8_t> qb;
  QuantiseRows(a.data(), int(a.size() / D), qa);
  QuantiseColumns(b.data(), int(b.size() / D), qb);
  SearchNearest(qa.data(), int(a.size() / D), qb.data(), int(b.size() / D), kernel, rowBest, colBest);
}

void SearchNearest(const std::uint8_t* qa, int na, const std::int8_t* qb, int nb, SearchKernel kernel,
                   std::vector<NearestTwo>& rowBest, std::vector<NearestTwo>& colBest) {
  static const SearchKernel best = BestKernel();
  if (kernel == SearchKernel::Best || !KernelAvailable(kernel)) kernel = best;
  rowBest.assign(na, NearestTwo());
  colBest.assign(nb, NearestTwo());
  if (na < 1 || nb < 1) return;
  thread_local std::vector<std::int8_t> panels;
  PackPanels(qb, nb, panels);
  const int nPanels = (nb + kCols - 1) / kCols;
  if (kernel != SearchKernel::Generic) {
    thread_local std::vector<IntBest> rows, cols;
    rows.resize(na);
    cols.resize(nb);
    if (kernel == SearchKernel::Avx512Vnni)
      SearchAvx512Vnni(qa, na, panels.data(), nb, rows, cols);
    else
      SearchAvx2(qa, na, panels.data(), nb, rows, cols);
    for (int i = 0; i < na; ++i) rowBest[i] = ToBest(rows[i]);
    for (int j = 0; j < nb; ++j) colBest[j] = ToBest(cols[j]);
  } else {
    std::vector<Best> rows(na), cols(nb);
    SearchGeneric(qa, na, panels, nb, nPanels, rows, cols);
    std::copy(rows.begin(), rows.end(), rowBest.begin());
    std::copy(cols.begin(), cols.end(), colBest.begin());
  }
}

std::vector<std::pair<int, int>> MatchDescriptors(const std::vector<float>& a, const std::vector<float>& b,
                                                  double ratio, SearchKernel kernel) {
  if (a.size() < 2 * size_t(D) || b.size() < 2 * size_t(D)) return {};
  thread_local std::vector<NearestTwo> rowBest, colBest;
  SearchNearest(a, b, kernel, rowBest, colBest);
  return MutualMatches(rowBest, colBest, ratio);
}

std::vector<std::pair<int, int>> MutualMatches(const std::vector<NearestTwo>& rowBest,
                                               const std::vector<NearestTwo>& colBest, double ratio) {
  std::vector<std::pair<int, int>> result;
  for (int i = 0; i < int(rowBest.size()); ++i) {
    const NearestTwo& rb = rowBest[i];
    if (!PassesRatio(rb, ratio)) continue;
    const NearestTwo& cb = colBest[rb.idx];
    if (cb.idx != i || !PassesRatio(cb, ratio)) continue;
    result.emplace_back(i, rb.idx);
  }
  return result;
}

}  // namespace engine

}  // namespace pixolt
