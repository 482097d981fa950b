// The vector vocabulary that AVX and x86-64-v3 share, each operation spelled once: the guard on
// every way out of vector code, rounding in registers, the halves of 64-bit lanes, narrowing by
// saturating packs. The AVX level's ops (avx/ops.hpp) and x86-64-v3's (avx2/ops.hpp) each add
// what they spell differently. Deliberately without #pragma once: each unit includes it inside
// its own level's namespace (see level_unit.hpp); only AVX and the SSE levels below it.
#if !defined(TESSALINE_AVX_COMMON_OPS)
#define TESSALINE_AVX_COMMON_OPS

// Every entry point of level code holds an UpperStateGuard. Code after it may be SSE code (the
// caller's, the interpreter's, a float16 loop in software), and a processor whose upper YMM
// state is still in use pays a transition on every SSE instruction until the next VZEROUPPER.
// The compiler inserts one where it sees 256-bit registers live at a return, but not after an
// instruction that writes only the lower half of the register it converts from (VCVTPD2PS ymm to
// xmm): the upper halves read as zero, yet the state stays in use. So every way out clears it.
struct UpperStateGuard {
  UpperStateGuard() = default;
  UpperStateGuard(const UpperStateGuard&) = delete;
  UpperStateGuard& operator=(const UpperStateGuard&) = delete;
  ~UpperStateGuard() { _mm256_zeroupper(); }
};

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

// The rounding field of an instruction's immediate (the rounding instruction's, F16C's
// conversion's) for the four modes the instructions have. Nearest-away, which they lack, is built
// by its users from the truncation or the nearest value; its field is the nearest.
template <RoundingMode::Value Mode>
inline constexpr int kRoundingField = Mode == RoundingMode::TowardsZero       ? _MM_FROUND_TO_ZERO
                                      : Mode == RoundingMode::TowardsPositive ? _MM_FROUND_TO_POS_INF
                                      : Mode == RoundingMode::TowardsNegative ? _MM_FROUND_TO_NEG_INF
                                                                              : _MM_FROUND_TO_NEAREST_INT;

// The rounding instruction's immediate; nearest-away is built from truncation below. Precision
// exceptions suppressed: the loops never read the flags.
template <RoundingMode::Value Mode>
inline constexpr int kRoundImmediate = kRoundingField<Mode> | _MM_FROUND_NO_EXC;

template <RoundingMode::Value Mode>
inline __m256 round_block(__m256 x) {
  if constexpr (Mode == RoundingMode::NearestAway) {
    const __m256 t = _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256 sign = _mm256_set1_ps(-0.0f);
    const __m256 fraction = _mm256_andnot_ps(sign, _mm256_sub_ps(x, t));
    const __m256 away = _mm256_and_ps(_mm256_cmp_ps(fraction, _mm256_set1_ps(0.5f), _CMP_GE_OQ), _mm256_set1_ps(1.0f));
    return _mm256_add_ps(t, _mm256_or_ps(away, _mm256_and_ps(sign, x)));
  } else {
    return _mm256_round_ps(x, kRoundImmediate<Mode>);
  }
}

template <RoundingMode::Value Mode>
inline __m256d round_block(__m256d x) {
  if constexpr (Mode == RoundingMode::NearestAway) {
    const __m256d t = _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d fraction = _mm256_andnot_pd(sign, _mm256_sub_pd(x, t));
    const __m256d away = _mm256_and_pd(_mm256_cmp_pd(fraction, _mm256_set1_pd(0.5), _CMP_GE_OQ), _mm256_set1_pd(1.0));
    return _mm256_add_pd(t, _mm256_or_pd(away, _mm256_and_pd(sign, x)));
  } else {
    return _mm256_round_pd(x, kRoundImmediate<Mode>);
  }
}

#endif  // TESSALINE_AVX_COMMON_OPS
