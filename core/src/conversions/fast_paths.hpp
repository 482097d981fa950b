#pragma once
// The vector fast paths: whole runs of the four commonest conversions (float32 and float64 to
// uint8 under clamp, float64 to int32 under clamp or range-checked, float64 to float32 nearest)
// at the best instruction level the processor has. A dispatcher picks its kernel once per run,
// never per element.
//
// Without a failure a fast path writes exactly what the element path writes. When an element
// fails it may report differently: a failing element inside a block leaves the whole block
// unwritten; a NaN in a block wins over an earlier out-of-range element of that block; the
// range-checked int32 path names the element itself, not its rounded value; float64 -> float32
// writes every element before it reports the first overflow.
#include <limits>
#include <optional>
#include <type_traits>

#include "errors/invariant.hpp"
#include "levels/levels.hpp"

#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/runs.hpp"

namespace tessaline {

// What a dispatcher gives: nothing when it declined the run (left it untouched for the element
// path), else the conversion's result. The rounding is never NearestAway: every caller keeps that
// mode on the element path.
using FastPathResult = std::optional<CastResult>;

FastPathResult try_f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding);
FastPathResult try_f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding);
FastPathResult try_f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding);
FastPathResult try_f64_to_i32_check(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding);
// overflow_check: a finite element that becomes an infinity is an error, reported after the
// whole run is written; without it the infinity is simply stored.
FastPathResult try_f64_to_f32_nearest(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check);

// A kernel's stop turned into the conversion's result: success, or the error of the element it
// stopped at: a NaN, or for an integer target the element itself outside the range (unrounded),
// or for float32 the finite element that became an infinity.
template <class S, class D>
CastResult fast_path_result(SourceRun<S> source, const LoopEnd& end) {
  if (end.stop == LoopStop::Done) return std::nullopt;
  if (end.stop == LoopStop::Left) fail_invariant(kUnreachableText);  // fast-path kernels convert all or fail
  const double x = static_cast<double>(source[end.index]);
  if (end.stop == LoopStop::NotANumber) return CastError::non_finite(x);
  if constexpr (std::is_same_v<D, f32>) {
    constexpr double largest = std::numeric_limits<f32>::max();
    return CastError::out_of_range(x, -largest, largest);
  } else {
    return CastError::out_of_range(x, std::numeric_limits<D>::min(), std::numeric_limits<D>::max());
  }
}

// The first step of the float->integer and float->float conversions: offer the whole run to the
// pair's fast path when the options allow one, before anything else (the length comparison
// included). Declined for every other pair and every other choice of options: a non-empty
// scalar map, nearest-away, Wrap for an integer target, or float64 -> float32 under a rounding
// other than nearest-even.
template <class S, class D>
inline constexpr bool has_fast_path = (std::is_same_v<S, f32> && std::is_same_v<D, u8>) ||
                                      (std::is_same_v<S, f64> && std::is_same_v<D, u8>) ||
                                      (std::is_same_v<S, f64> && std::is_same_v<D, i32>) ||
                                      (std::is_same_v<S, f64> && std::is_same_v<D, f32>);

template <FloatElement S, Element D>
FastPathResult offer_fast_path(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  if constexpr (!has_fast_path<S, D>) return std::nullopt;
  if (!options.scalar_map.empty()) return std::nullopt;
  const std::optional<OutOfRangeMode> mode = options.out_of_range;
  const bool clamp = mode && *mode == OutOfRangeMode::Clamp;
  if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32>) {
    if (options.rounding != RoundingMode::NearestEven) return std::nullopt;
    return try_f64_to_f32_nearest(source, target, !clamp);
  } else {
    if (options.rounding == RoundingMode::NearestAway) return std::nullopt;
    if constexpr (std::is_same_v<S, f32> && std::is_same_v<D, u8>) {
      if (clamp) return try_f32_to_u8_clamp(source, target, options.rounding);
    } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, u8>) {
      if (clamp) return try_f64_to_u8_clamp(source, target, options.rounding);
    } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, i32>) {
      if (clamp) return try_f64_to_i32_clamp(source, target, options.rounding);
      if (!mode) return try_f64_to_i32_check(source, target, options.rounding);
    }
    return std::nullopt;
  }
}

}  // namespace tessaline
