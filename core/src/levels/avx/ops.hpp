// The AVX level's vector vocabulary: the register operations that several loops of the AVX-only
// units share (the f16c units, compiled with AVX and F16C alone, and the fast paths' AVX kernels),
// each spelled once. x86-64-v3 builds on it (avx2/ops.hpp). Deliberately without #pragma once:
// each unit includes it inside its own level's namespace (see level_unit.hpp); only AVX and the
// SSE levels below it.
#if !defined(TESSALINE_AVX_OPS)
#define TESSALINE_AVX_OPS

// The low 32-bit halves of 64-bit lanes. pair_low_halves(a, b): those of two registers, per
// 128-bit lane the two of a, then the two of b (the order of shufps; in element order for the
// 128-bit registers); pair_high_halves the high halves in the same order.
inline __m128i pair_low_halves(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), 0x88));
}
inline __m256i pair_low_halves(__m256i a, __m256i b) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88));
}
inline __m256i pair_high_halves(__m256i a, __m256i b) {
  return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD));
}

#if !defined(__AVX2__)
// Four 64-bit lanes' low halves as four 32-bit lanes, in order (AVX has no cross-lane permute of
// 32-bit lanes: the upper 128 bits are extracted and shuffled with the lower).
inline __m128i low_halves(__m256i v) {
  return pair_low_halves(_mm256_castsi256_si128(v), _mm256_extractf128_si256(v, 1));
}
inline __m128 low_halves(__m256d v) { return _mm_castsi128_ps(low_halves(_mm256_castpd_si256(v))); }
#endif

// Narrowing by saturating packs, two registers into one, in element order: 32-bit lanes to the
// 16-bit N, 16-bit lanes to the 8-bit N, each saturated to N (which is exact for values inside N,
// and keeps a mask's all ones and zeros under the signed packs).
template <class N>
inline __m128i narrow_32_to_16(__m128i a, __m128i b) {
  static_assert(sizeof(N) == 2);
  return std::is_signed_v<N> ? _mm_packs_epi32(a, b) : _mm_packus_epi32(a, b);
}
template <class N>
inline __m128i narrow_16_to_8(__m128i a, __m128i b) {
  static_assert(sizeof(N) == 1);
  return std::is_signed_v<N> ? _mm_packs_epi16(a, b) : _mm_packus_epi16(a, b);
}

// A mask of eight 32-bit lanes as eight 16-bit lanes, in order.
inline __m128i mask_lanes_to_16(__m256 mask) {
  return narrow_32_to_16<std::int16_t>(_mm_castps_si128(_mm256_castps256_ps128(mask)),
                                       _mm_castps_si128(_mm256_extractf128_ps(mask, 1)));
}

#endif  // TESSALINE_AVX_OPS
