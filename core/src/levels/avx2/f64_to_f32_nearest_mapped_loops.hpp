// float64 -> float32 to nearest, ties to even, with a short scalar map, at x86-64-v3, in
// registers. Deliberately without #pragma once: the level's unit includes it inside its own
// namespace (see level_unit.hpp).
//
// A block is converted (under the default rounding direction, which every conversion runs under,
// the conversion instruction rounds to nearest, ties to even, and a NaN keeps its sign and the top
// bits of its payload, as the element rule does), then the map's targets blended in as bits. With
// Check a block holding a finite element that became an infinity, and that the map does not take,
// is left unwritten (Left) for the element rule; with Clamp that infinity is stored.
#if !defined(TESSALINE_F64_TO_F32_NEAREST_MAPPED_LOOPS)
#define TESSALINE_F64_TO_F32_NEAREST_MAPPED_LOOPS

#include "levels/level_prelude.hpp"
#include "levels/f64_to_f32_nearest_mapped_entries.hpp"

// The entries' targets picked in binary64 lanes (their low halves, float32 bits) and blended into
// the converted float32 lanes.
template <RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_nearest_mapped(const std::byte* source, std::byte* target, std::size_t n,
                                  const BlockMapOf<f64, f32>& map) {
  const UpperStateGuard upper_state;
  const MapLanes<double, Entries> entries(map, [](std::uint32_t t) { return static_cast<long long>(t); });
  const __m256d magnitude_pd = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m128 magnitude_ps = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m256d infinity_pd = _mm256_set1_pd(__builtin_inf());
  const __m128 infinity_ps = _mm_set1_ps(__builtin_inff());
  std::size_t start = 0;
  for (; start + kNarrowBlock <= n; start += kNarrowBlock) {
    prefetch_ahead(source, start * sizeof(f64), kNarrowBlock * sizeof(f64), n * sizeof(f64));
    const double* in = reinterpret_cast<const double*>(source + start * sizeof(f64));
    // The loads first, so that they are all in flight before the arithmetic waits on any.
    __m256d x[4];
    for (int k = 0; k < 4; ++k) x[k] = _mm256_loadu_pd(in + 4 * k);
    __m128 y[4];
    int overflow = 0;
    for (int k = 0; k < 4; ++k) {
      y[k] = _mm256_cvtpd_ps(x[k]);
      __m256i picked, hit;
      entries.pick(x[k], picked, hit);
      if constexpr (Rule == RangeRule::Check) {
        const __m256d finite = _mm256_cmp_pd(_mm256_and_pd(x[k], magnitude_pd), infinity_pd, _CMP_LT_OQ);
        const __m128 infinite = _mm_cmpeq_ps(_mm_and_ps(y[k], magnitude_ps), infinity_ps);
        overflow |= _mm_movemask_ps(infinite) & _mm256_movemask_pd(_mm256_andnot_pd(_mm256_castsi256_pd(hit), finite));
      }
      y[k] = blend_picked(y[k], picked, hit);
    }
    if (overflow != 0) break;
    float* out = reinterpret_cast<float*>(target + start * sizeof(f32));
    for (int k = 0; k < 4; ++k) _mm_storeu_ps(out + 4 * k, y[k]);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

#endif  // TESSALINE_F64_TO_F32_NEAREST_MAPPED_LOOPS
