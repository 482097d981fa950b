// Rounding to an integral value under each mode: the one implementation of the rule, its scalar and
// block forms side by side. Deliberately without #pragma once: it is compiled into the portable
// namespace (for the element rule) and into each level's namespace, so that every level has its own
// copy and no inline function of one level can be picked by the linker for another. Include it
// inside the namespace, after tessaline/modes.hpp and, at the vector levels, <immintrin.h>; its
// guard holds within one unit (see levels/level_unit.hpp). Only builtins and intrinsics, never the
// std:: wrappers, which are inline functions of namespace std shared by every unit.
//
//   NearestEven      rint    ties to even
//   TowardsZero      trunc
//   TowardsPositive  ceil
//   TowardsNegative  floor
//   NearestAway      from the exact fraction x - trunc(x), so no tie is decided by a rounded sum
//                    (floor(x + 0.5) turns 0.49999997f into 1 and breaks odd integers above
//                    2^23 and 2^52)
//
// Every mode returns an infinity and a NaN unchanged, and a zero result keeps the sign of x
// (-0.4 gives -0 under every mode but TowardsNegative, which gives -1).
#if !defined(TESSALINE_ROUNDING_BODY)
#define TESSALINE_ROUNDING_BODY

template <RoundingMode::Value Mode, class T>
inline T round_integral(T x) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (sizeof(T) == 4) {
    if constexpr (Mode == RoundingMode::NearestEven) return __builtin_rintf(x);
    if constexpr (Mode == RoundingMode::TowardsZero) return __builtin_truncf(x);
    if constexpr (Mode == RoundingMode::TowardsPositive) return __builtin_ceilf(x);
    if constexpr (Mode == RoundingMode::TowardsNegative) return __builtin_floorf(x);
    if constexpr (Mode == RoundingMode::NearestAway) {
      const T t = __builtin_truncf(x);
      return __builtin_fabsf(x - t) >= T(0.5) ? t + __builtin_copysignf(T(1), x) : t;
    }
  } else {
    if constexpr (Mode == RoundingMode::NearestEven) return __builtin_rint(x);
    if constexpr (Mode == RoundingMode::TowardsZero) return __builtin_trunc(x);
    if constexpr (Mode == RoundingMode::TowardsPositive) return __builtin_ceil(x);
    if constexpr (Mode == RoundingMode::TowardsNegative) return __builtin_floor(x);
    if constexpr (Mode == RoundingMode::NearestAway) {
      const T t = __builtin_trunc(x);
      return __builtin_fabs(x - t) >= T(0.5) ? t + __builtin_copysign(T(1), x) : t;
    }
  }
}

#if defined(__AVX__)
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
#endif

#endif  // TESSALINE_ROUNDING_BODY
