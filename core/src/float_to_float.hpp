#pragma once
// Float -> float slice conversion, written once over (S, D) and instantiated in
// float_to_float.cpp for the float->float engine pairs of the pair table.
//
// float64 -> float32 first offers the whole run to its vector fast path (fast_paths.hpp).
// Widenings (and float16 -> float16) are exact: the mode never matters and nothing fails.
// Narrowings round x once to the nearest value of D, then take at most one step for the other
// modes (directed_rounding.hpp); a finite element that becomes an infinity fails with
// OutOfRange, unless out_of_range is Clamp, which stores that infinity.
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "directed_rounding.hpp"
#include "fast_paths.hpp"
#include "mode_constant.hpp"
#include "float16_choice.hpp"
#include "float16_levels.hpp"
#include "levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {
namespace float_to_float_detail {

template <FloatElement S, FloatElement D>
inline constexpr bool is_narrowing = sizeof(D) < sizeof(S);

// The largest finite value of D, the bound that an OutOfRange error names.
template <FloatElement D>
inline constexpr double largest_finite = static_cast<double>(std::numeric_limits<D>::max());
template <>
inline constexpr double largest_finite<f16> = 65504.0;

template <FloatElement S, class Half>
double widen_to_f64(S x) {
  if constexpr (std::is_same_v<S, f16>) {
    return static_cast<double>(Half::widen(x));
  } else {
    return static_cast<double>(x);
  }
}

// The nearest value of x in D, ties to even, in one rounding; exact for the widenings. A NaN
// keeps its sign and the top bits of its payload and comes out quiet, float16 -> float16 keeps
// every bit.
template <FloatElement S, FloatElement D, class Half>
D nearest(S x) {
  if constexpr (std::is_same_v<S, D>) {
    return x;
  } else if constexpr (std::is_same_v<S, f16>) {
    return static_cast<D>(Half::widen(x));
  } else if constexpr (std::is_same_v<D, f16> && std::is_same_v<S, f32>) {
    return Half::narrow(x);
  } else if constexpr (std::is_same_v<D, f16>) {
    return f64_to_f16(x);  // no detour through binary32, which would round twice
  } else {
    return static_cast<D>(x);
  }
}

enum class RangeRule { Check, Clamp };  // Wrap has nothing to wrap into: it checks

template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode>
D round_element(S x) {
  const D r = nearest<S, D, Half>(x);
  if constexpr (Mode == RoundingMode::NearestEven || !is_narrowing<S, D>) {
    return r;
  } else {
    // Both values are exact in binary64, and so are the sum of two neighbours of D and its half.
    const double c = widen_to_f64<S, Half>(x);
    const double e = widen_to_f64<D, Half>(r);
    // Neither an exact value (infinities included) nor a NaN, which compares unequal, moves.
    const bool inexact = (c != e) & (c == c);
    const auto halfway = [c, e](D h) { return (e + widen_to_f64<D, Half>(h)) * 0.5 == c; };
    return step_from_nearest<Mode>(r, inexact, c > e, halfway);
  }
}

template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode, RangeRule Rule, bool Mapped>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                            std::span<const MapEntry<S, D>> map) {
  for (std::size_t i = 0; i < n; ++i) {
    const S x = source[i];
    if constexpr (Mapped) {
      if (const MapEntry<S, D>* entry = find_entry(map, x)) {
        target.store(i, entry->target);
        continue;
      }
    }
    const D y = round_element<S, D, Half, Mode>(x);
    if constexpr (is_narrowing<S, D> && Rule == RangeRule::Check) {
      if (is_infinite_value(y) && !is_infinite_value(x))
        return CastError::out_of_range(widen_to_f64<S, Half>(x), -largest_finite<D>, largest_finite<D>);
    }
    target.store(i, y);
  }
  return std::nullopt;
}

template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_with_rule(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             std::span<const MapEntry<S, D>> map) {
  if (map.empty()) return convert_elements<S, D, Half, Mode, Rule, false>(source, target, n, map);
  return convert_elements<S, D, Half, Mode, Rule, true>(source, target, n, map);
}

template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode>
CastResult convert_with_mode(SourceRun<S> source, TargetRun<D> target, std::size_t n, const CastOptions<S, D>& options) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  if (options.out_of_range == OutOfRangeMode::Clamp)
    return convert_with_rule<S, D, Half, Mode, RangeRule::Clamp>(source, target, n, map);
  return convert_with_rule<S, D, Half, Mode, RangeRule::Check>(source, target, n, map);
}

// The level loops of the empty map, each picked once per run.
template <FloatElement D>
void widen_f16_by_level(SourceRun<f16> source, TargetRun<D> target, std::size_t n) {
  constexpr bool to_f32 = std::is_same_v<D, f32>;
  constexpr LevelTable<Float16Loop> widen{to_f32 ? &generic::f16_to_f32_widen : &generic::f16_to_f64_widen, nullptr,
                                          to_f32 ? &avx2::f16_to_f32_widen : &avx2::f16_to_f64_widen};
  widen.pick_with_f16c()(source.bytes(), target.bytes(), n);
}

template <class Half>
CastResult narrow_f32_to_f16_nearest_by_level(SourceRun<f32> source, TargetRun<f16> target, std::size_t n,
                                              std::optional<OutOfRangeMode> out_of_range) {
  if (out_of_range == OutOfRangeMode::Clamp) {
    constexpr LevelTable<Float16Loop> nearest{&generic::f32_to_f16_nearest, nullptr, &avx2::f32_to_f16_nearest};
    nearest.pick_with_f16c()(source.bytes(), target.bytes(), n);
    return std::nullopt;
  }
  // Whole blocks up to the first one with an overflow; from there on element by element, so
  // that exactly the elements before the failing one are written.
  constexpr LevelTable<Float16PrefixLoop> checked{&generic::f32_to_f16_nearest_check, nullptr,
                                                  &avx2::f32_to_f16_nearest_check};
  const std::size_t done = checked.pick_with_f16c()(source.bytes(), target.bytes(), n);
  return convert_elements<f32, f16, Half, RoundingMode::NearestEven, RangeRule::Check, false>(
      SourceRun<f32>(source.bytes() + done * sizeof(f32), n - done),
      TargetRun<f16>(target.bytes() + done * sizeof(f16), n - done), n - done, {});
}

template <FloatElement S, FloatElement D, class Half>
CastResult convert_run(SourceRun<S> source, TargetRun<D> target, std::size_t n, const CastOptions<S, D>& options) {
  const bool plain = options.scalar_map.empty();
  if constexpr (!is_narrowing<S, D>) {
    // No mode changes an exact conversion and nothing can fail, so one loop serves them all.
    if (plain) {
      if constexpr (std::is_same_v<S, D>) {
        if (n != 0) std::memmove(target.bytes(), source.bytes(), n * sizeof(S));
        return std::nullopt;
      } else if constexpr (std::is_same_v<S, f16>) {
        widen_f16_by_level<D>(source, target, n);
        return std::nullopt;
      }
    }
    return convert_with_rule<S, D, Half, RoundingMode::NearestEven, RangeRule::Clamp>(source, target, n,
                                                                                      options.scalar_map);
  } else {
    return with_mode_constant(options.rounding, [&](auto mode) -> CastResult {
      constexpr RoundingMode::Value Mode = decltype(mode)::value;
      if constexpr (Mode == RoundingMode::NearestEven && std::is_same_v<S, f32> && std::is_same_v<D, f16>) {
        if (plain) return narrow_f32_to_f16_nearest_by_level<Half>(source, target, n, options.out_of_range);
      }
      return convert_with_mode<S, D, Half, Mode>(source, target, n, options);
    });
  }
}

}  // namespace float_to_float_detail

template <FloatElement S, FloatElement D>
CastResult convert_slice_float_to_float(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = float_to_float_detail;
  if constexpr (has_fast_path<S, D>) {
    const FastPathOutcome fast = offer_fast_path<S, D>(source, target, options);
    if (!fast.is_declined()) return fast.result();
  }
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if constexpr (std::is_same_v<S, f16> || std::is_same_v<D, f16>) {
    return with_float16_body([&](auto half) { return detail::convert_run<S, D, decltype(half)>(source, target, n, options); });
  } else {
    return detail::convert_run<S, D, SoftHalf>(source, target, n, options);  // no float16 involved
  }
}

}  // namespace tessaline
