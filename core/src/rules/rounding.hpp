// Rounding to an integral value under each mode: the one implementation of the rule, its scalar and
// block forms side by side. Deliberately without #pragma once: it is compiled into the portable
// namespace (for the element rule) and into each level's namespace, so that every level has its own
// copy and no inline function of one level can be picked by the linker for another. Include it
// inside the namespace, after tessaline/modes.hpp; its guard holds within one unit (see
// levels/level_unit.hpp). Only builtins, never the std:: wrappers, which are inline functions of
// namespace std shared by every unit. The block forms, written with the rounding instruction, are
// the vector levels' ops (levels/avx/common_ops.hpp).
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

#endif  // TESSALINE_ROUNDING_BODY
