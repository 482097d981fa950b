#pragma once
// CastFloat<S>: what the float->integer conversion needs of a floating element type S.
//
// Rounding to an integral value (round_with_mode / round<Mode>), in the precision of S:
//
//   NearestEven      rint, rintf      ties to even (the default rounding direction, never changed)
//   TowardsZero      trunc, truncf
//   TowardsPositive  ceil, ceilf
//   TowardsNegative  floor, floorf
//   NearestAway      round, roundf    ties away from zero, exact: an integral value comes back
//                                     unchanged (float32 8388609, float64 2^52 + 1) and the
//                                     largest float32 below one half, 0.49999997, gives 0
//
//   Every mode returns an infinity unchanged, and a zero result keeps the sign of x
//   (-0.4 gives -0 under every mode but TowardsNegative, which gives -1).
//   float16 widens to binary32, rounds there and narrows back; an integral value obtained
//   from a float16 value is itself a float16 value, so the narrowing never rounds.
//
// Euclidean remainder (rem_euclid(a, b)):
//   t = fmod(a, b), the exact remainder with the sign of a; a negative t gives t + |b|, rounded
//   to the type. float16 does both steps in binary32 and rounds to float16 once.
//
// Besides these: NaN and infinity tests, IEEE comparison, addition and subtraction rounded to
// S, exact widening to binary64 (for the numbers of a CastError), conversion of an integer to S
// (nearest, ties to even), and the saturating conversion to each integer type.
//
// float32 and float64 are here; float16 is in float16_impls.hpp.
#include <cmath>
#include <concepts>
#include <limits>

#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

template <class S>
struct CastFloat;

namespace cast_float_detail {

template <std::floating_point T, RoundingMode::Value Mode>
inline T round_binary(T x) {
  if constexpr (Mode == RoundingMode::NearestEven) {
    return std::rint(x);
  } else if constexpr (Mode == RoundingMode::TowardsZero) {
    return std::trunc(x);
  } else if constexpr (Mode == RoundingMode::TowardsPositive) {
    return std::ceil(x);
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    return std::floor(x);
  } else {
    static_assert(Mode == RoundingMode::NearestAway);
    // Not floor(x + 0.5): that addition rounds (0.49999997f + 0.5f is 1) and breaks odd
    // integers above 2^23 / 2^52. round() decides on the exact fraction.
    return std::round(x);
  }
}

template <std::floating_point T>
inline T round_binary(T x, RoundingMode mode) {
  switch (mode) {
    case RoundingMode::NearestEven: return round_binary<T, RoundingMode::NearestEven>(x);
    case RoundingMode::TowardsZero: return round_binary<T, RoundingMode::TowardsZero>(x);
    case RoundingMode::TowardsPositive: return round_binary<T, RoundingMode::TowardsPositive>(x);
    case RoundingMode::TowardsNegative: return round_binary<T, RoundingMode::TowardsNegative>(x);
    case RoundingMode::NearestAway: return round_binary<T, RoundingMode::NearestAway>(x);
  }
  return x;  // unreachable: the five enumerators are covered
}

template <std::floating_point T>
inline T rem_euclid_binary(T a, T b) {
  const T t = std::fmod(a, b);
  return t < T(0) ? t + std::fabs(b) : t;
}

// 2^bits as T, exact for every integer width here (a power of two is representable).
template <std::floating_point T>
constexpr T power_of_two(int bits) {
  T p = 1;
  for (int i = 0; i < bits; ++i) p *= 2;
  return p;
}

// NaN -> 0, below the minimum of D -> the minimum, above the maximum -> the maximum, anything
// else truncated towards zero. The limits are compared as exact powers of two, so no bound is
// itself rounded.
template <IntegerElement D, std::floating_point T>
inline D saturate_binary(T r) {
  using L = std::numeric_limits<D>;
  constexpr T min_d = L::is_signed ? -power_of_two<T>(L::digits) : T(0);  // exact
  constexpr T above_max_d = power_of_two<T>(L::digits);                     // max + 1, exact
  if (r != r) return 0;
  if (r <= min_d) return L::min();
  if (r >= above_max_d) return L::max();
  return static_cast<D>(r);  // (min_d, max_d + 1): truncation lands in [min, max]
}

// float32 and float64 share every operation: each is the operation of the type itself.
template <std::floating_point T>
struct BinaryCastFloat {
  static bool is_nan(T x) { return x != x; }
  static bool is_inf(T x) { return std::isinf(x); }
  static bool less(T a, T b) { return a < b; }
  static T add(T a, T b) { return a + b; }
  static T sub(T a, T b) { return a - b; }
  static double to_f64(T x) { return static_cast<double>(x); }

  // Nearest, ties to even: the conversion the compiler emits under the default rounding mode.
  template <IntegerElement I>
  static T from_int(I v) {
    return static_cast<T>(v);
  }

  template <RoundingMode::Value Mode>
  static T round(T x) {
    return round_binary<T, Mode>(x);
  }
  static T round_with_mode(T x, RoundingMode mode) { return round_binary<T>(x, mode); }
  static T rem_euclid(T a, T b) { return rem_euclid_binary<T>(a, b); }

  template <IntegerElement D>
  static D to_int_saturating(T r) {
    return saturate_binary<D, T>(r);
  }
};

}  // namespace cast_float_detail

template <>
struct CastFloat<f32> : cast_float_detail::BinaryCastFloat<f32> {};
template <>
struct CastFloat<f64> : cast_float_detail::BinaryCastFloat<f64> {};

}  // namespace tessaline
