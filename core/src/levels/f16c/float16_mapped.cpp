// float16 to float16, float32 and float64 with a short scalar map, by F16C: the exact widenings
// (and the copy) with the map's targets blended in. A float16 element is compared with the map's
// sources in its binary32 widening, the key the map is built in, so -0 equals +0 and a NaN equals
// nothing but is caught by an unordered compare. Compiled with AVX and F16C only, like the other
// f16c units; nothing here runs unless cpu_has_f16c() is true.
#define TESSALINE_LEVEL_NS f16c
#define TESSALINE_LEVEL_TRAITS "levels/f16c/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/f16c/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::f16c {

#include "levels/level_prelude.hpp"

namespace {

constexpr std::size_t kBlock = 8;  // one conversion's worth
constexpr std::size_t kSteps = kFloatTargetBlock / kBlock;

// Eight elements as D, each the entry's target where the map takes it: the entries blended in
// from the last to the first, so the first that matches is the one that stays, then the NaN
// entry's (no element both equals a source and is a NaN). The targets arrive as D's bits. The
// masks are made once in binary32 lanes and brought to D's width (narrowed for float16, widened
// for float64), unlike the x86-64-v3 MapLanes, which compares and blends in one width.
template <class D, std::size_t Entries>
inline void store_mapped(std::byte* out, __m128i halves, __m256 f, const __m256 (&sources)[Entries],
                         const BlockMapOf<f16, D>& map) {
  __m256 equal[Entries];
  for (std::size_t e = 0; e < Entries; ++e) equal[e] = _mm256_cmp_ps(f, sources[e], _CMP_EQ_OQ);
  const __m256 nan = map.has_nan ? _mm256_cmp_ps(f, f, _CMP_UNORD_Q) : _mm256_setzero_ps();
  if constexpr (std::is_same_v<D, f16>) {
    __m128i y = halves;
    for (std::size_t e = Entries; e-- > 0;)
      y = _mm_blendv_epi8(y, _mm_set1_epi16(static_cast<short>(map.targets[e])), mask_lanes_to_16(equal[e]));
    y = _mm_blendv_epi8(y, _mm_set1_epi16(static_cast<short>(map.nan_target)), mask_lanes_to_16(nan));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), y);
  } else if constexpr (std::is_same_v<D, f32>) {
    __m256 y = f;
    for (std::size_t e = Entries; e-- > 0;)
      y = _mm256_blendv_ps(y, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(map.targets[e]))), equal[e]);
    y = _mm256_blendv_ps(y, _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(map.nan_target))), nan);
    _mm256_storeu_ps(reinterpret_cast<float*>(out), y);
  } else {
    // The 32-bit masks sign-extended to 64 bits, four lanes at a time.
    const auto wide = [](__m256 mask, int half) {
      const __m128i m = _mm_castps_si128(half == 0 ? _mm256_castps256_ps128(mask) : _mm256_extractf128_ps(mask, 1));
      return _mm256_castsi256_pd(_mm256_set_m128i(_mm_cvtepi32_epi64(_mm_unpackhi_epi64(m, m)), _mm_cvtepi32_epi64(m)));
    };
    for (int half = 0; half < 2; ++half) {
      __m256d y = _mm256_cvtps_pd(half == 0 ? _mm256_castps256_ps128(f) : _mm256_extractf128_ps(f, 1));
      for (std::size_t e = Entries; e-- > 0;)
        y = _mm256_blendv_pd(y, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(map.targets[e]))),
                             wide(equal[e], half));
      y = _mm256_blendv_pd(y, _mm256_castsi256_pd(_mm256_set1_epi64x(static_cast<long long>(map.nan_target))),
                           wide(nan, half));
      _mm256_storeu_pd(reinterpret_cast<double*>(out) + 4 * half, y);
    }
  }
}

// Eight elements as D, no map.
template <class D>
inline void store_plain(std::byte* out, __m128i halves, __m256 f) {
  if constexpr (std::is_same_v<D, f16>) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), halves);  // every bit kept, NaN payloads too
  } else if constexpr (std::is_same_v<D, f32>) {
    _mm256_storeu_ps(reinterpret_cast<float*>(out), f);
  } else {
    _mm256_storeu_pd(reinterpret_cast<double*>(out), _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
    _mm256_storeu_pd(reinterpret_cast<double*>(out) + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
  }
}

}  // namespace

// Whole blocks, the loads first; a block the map takes nothing of (the common case) is stored
// without blending, the others are compared once more and blended. Left at the last, partial
// block.
template <class D, std::size_t Entries>
LoopEnd f16_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<f16, D>& map) {
  const UpperStateGuard upper_state;
  __m256 sources[Entries];
  for (std::size_t e = 0; e < Entries; ++e) sources[e] = _mm256_set1_ps(map.sources[e]);
  const bool has_nan = map.has_nan;
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    prefetch_ahead(source, start * sizeof(f16), kFloatTargetBlock * sizeof(f16), n * sizeof(f16));
    __m128i halves[kSteps];
    for (std::size_t k = 0; k < kSteps; ++k)
      halves[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + (start + k * kBlock) * sizeof(f16)));
    __m256 f[kSteps];
    __m256 any = _mm256_setzero_ps();
    for (std::size_t k = 0; k < kSteps; ++k) {
      f[k] = _mm256_cvtph_ps(halves[k]);
      for (std::size_t e = 0; e < Entries; ++e) any = _mm256_or_ps(any, _mm256_cmp_ps(f[k], sources[e], _CMP_EQ_OQ));
      if (has_nan) any = _mm256_or_ps(any, _mm256_cmp_ps(f[k], f[k], _CMP_UNORD_Q));
    }
    std::byte* out = target + start * sizeof(D);
    if (_mm256_movemask_ps(any) == 0) {
      for (std::size_t k = 0; k < kSteps; ++k) store_plain<D>(out + k * kBlock * sizeof(D), halves[k], f[k]);
    } else {
      for (std::size_t k = 0; k < kSteps; ++k)
        store_mapped<D, Entries>(out + k * kBlock * sizeof(D), halves[k], f[k], sources, map);
    }
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

#define TESSALINE_F16_MAPPED(D)                                                                                     \
  template LoopEnd f16_mapped<D, 1>(const std::byte*, std::byte*, std::size_t, const BlockMapOf<f16, D>&); \
  template LoopEnd f16_mapped<D, kBlockMapEntries>(const std::byte*, std::byte*, std::size_t, const BlockMapOf<f16, D>&);
TESSALINE_F16_MAPPED(f16)
TESSALINE_F16_MAPPED(f32)
TESSALINE_F16_MAPPED(f64)
#undef TESSALINE_F16_MAPPED

}  // namespace tessaline::f16c
