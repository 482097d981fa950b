#pragma once
// CastFloat<S>: what the element rule of a float source needs of its type S: the NaN test, the
// exact widening to binary64 (for the numbers of a CastError), and rounding to an integral value
// by a mode, in the precision of S (rules/rounding.hpp holds the rule, here in its portable
// copy). float16 widens to binary32, rounds there and narrows back; an integral value obtained
// from a float16 value is itself a float16 value, so the narrowing never rounds.
#include "float16/float16_soft.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

#include "rules/rounding.hpp"

template <class S>
struct CastFloat;

template <class T>
struct BinaryCastFloat {
  static bool is_nan(T x) { return x != x; }
  static double to_f64(T x) { return static_cast<double>(x); }
  template <RoundingMode::Value Mode>
  static T round_with_mode(T x) {
    return round_integral<Mode>(x);
  }
};

template <>
struct CastFloat<f32> : BinaryCastFloat<f32> {};
template <>
struct CastFloat<f64> : BinaryCastFloat<f64> {};

template <>
struct CastFloat<f16> {
  static bool is_nan(f16 h) { return tessaline::is_nan(h); }
  static double to_f64(f16 h) { return static_cast<double>(f16_to_f32_soft(h)); }
  template <RoundingMode::Value Mode>
  static f16 round_with_mode(f16 x) {
    return f32_to_f16_soft(round_integral<Mode>(f16_to_f32_soft(x)));
  }
};

}  // namespace tessaline
