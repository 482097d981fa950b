#pragma once
// Float -> float slice conversion, written once over (S, D) and instantiated in
// float_to_float.cpp for the float->float engine pairs of the pair table.
//
// float64 -> float32 first offers the whole run to its vector fast path (fast_paths.hpp).
// Widenings (and float16 -> float16) are exact: the mode never matters and nothing fails.
// Narrowings round x once to the nearest value of D, then take at most one step for the other
// modes (directed_rounding.hpp); a finite element that becomes an infinity fails with
// OutOfRange, unless out_of_range is Clamp, which stores that infinity (Wrap has nothing to wrap
// into: it checks). With an empty map the narrowings that have block loops go by them
// (narrowing_blocks), and float64 -> float32 with a short map by its mapped loops under every
// mode; they give the same results and leave every failing element to the rule.
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "rules/directed_rounding.hpp"
#include "conversions/fast_paths.hpp"
#include "conversions/map_roads.hpp"
#include "conversions/mode_constant.hpp"
#include "rules/target_range.hpp"
#include "float16/float16_body.hpp"
#include "float16/float16_soft.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace float_to_float_detail {

template <FloatElement S, FloatElement D>
inline constexpr bool is_narrowing = sizeof(D) < sizeof(S);

// The largest finite value of D, the bound that an OutOfRange error names.
template <FloatElement D>
inline constexpr double largest_finite = static_cast<double>(std::numeric_limits<D>::max());
template <>
inline constexpr double largest_finite<f16> = 65504.0;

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
    return f64_to_f16_soft(x);  // no detour through binary32, which would round twice
  } else {
    return static_cast<D>(x);
  }
}

template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode>
D round_element(S x) {
  const D r = nearest<S, D, Half>(x);
  if constexpr (Mode == RoundingMode::NearestEven || !is_narrowing<S, D>) {
    return r;
  } else {
    // Both values are exact in binary64, and so are the sum of two neighbours of D and its half.
    const double c = widen_to_f64<Half>(x);
    const double e = widen_to_f64<Half>(r);
    // Neither an exact value (infinities included) nor a NaN, which compares unequal, moves.
    const bool inexact = (c != e) & (c == c);
    const auto halfway = [c, e](D h) { return (e + widen_to_f64<Half>(h)) * 0.5 == c; };
    return step_from_nearest<Mode>(r, inexact, c > e, halfway);
  }
}

// The rule of one element under Mode and Rule (Check or Clamp).
template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_element(S x, D& y) {
  y = round_element<S, D, Half, Mode>(x);
  if constexpr (is_narrowing<S, D> && Rule == RangeRule::Check) {
    if (is_infinite_value(y) && !is_infinite_value(x))
      return CastError::out_of_range(widen_to_f64<Half>(x), -largest_finite<D>, largest_finite<D>);
  }
  return std::nullopt;
}

// The levels' loops, by what they convert (see the functions below for which runs take them).
inline constexpr LevelTable f32_to_f16_nearest_loops = TESSALINE_F16C_TABLE(f32_to_f16_nearest);
inline constexpr LevelTable f32_to_f16_nearest_check_loops = TESSALINE_F16C_TABLE(f32_to_f16_nearest_check);
inline constexpr LevelTable f16_to_f32_widen_loops = TESSALINE_F16C_TABLE(f16_to_f32_widen);
inline constexpr LevelTable f16_to_f64_widen_loops = TESSALINE_F16C_TABLE(f16_to_f64_widen);
template <RoundingMode::Value Mode, RangeRule Rule>
inline constexpr LevelTable f64_to_f32_block_loops = TESSALINE_LEVEL_TABLE(f64_to_f32_blocks<Mode, Rule>);
template <FloatElement S, RoundingMode::Value Mode, RangeRule Rule>
inline constexpr LevelTable to_f16_block_loops = TESSALINE_F16C_TABLE(to_f16_blocks<S, Mode, Rule>);
inline constexpr LevelTable f64_to_f32_nearest_loops = TESSALINE_LEVEL_TABLE(f64_to_f32_nearest<false>);
template <RangeRule Rule, std::size_t Entries>
inline constexpr LevelTable f64_to_f32_nearest_mapped_loops =
    TESSALINE_LEVEL_TABLE(f64_to_f32_nearest_mapped<Rule, Entries>);
template <RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
inline constexpr LevelTable f64_to_f32_mapped_loops = TESSALINE_LEVEL_TABLE(f64_to_f32_mapped<Mode, Rule, Entries>);
template <FloatElement D, std::size_t Entries>
inline constexpr LevelTable f16_mapped_loops = TESSALINE_F16C_TABLE(f16_mapped<D, Entries>);

template <class Half>
CastResult narrow_f32_to_f16_nearest_by_level(SourceRun<f32> source, TargetRun<f16> target, std::size_t n,
                                              RangeRule rule) {
  if (rule == RangeRule::Clamp) {
    f32_to_f16_nearest_loops.pick()(source.bytes(), target.bytes(), n);
    return std::nullopt;
  }
  // Whole blocks up to the first one with an overflow; from there on element by element, so
  // that exactly the elements before the failing one are written.
  const std::size_t done = f32_to_f16_nearest_check_loops.pick()(source.bytes(), target.bytes(), n).index;
  return convert_elements<false>(source, target, done, n, {},
                                 convert_element<f32, f16, Half, RoundingMode::NearestEven, RangeRule::Check>);
}

// The block loop of an empty-map narrowing under Mode and rule, where the level has one:
// float64 -> float32 under the modes other than nearest-even (which has its fast path), and to
// float16 by F16C from float64 under every mode and from float32 under those other modes (which
// have their own loops for nearest-even); nullptr for the rest.
template <FloatElement S, FloatElement D, RoundingMode::Value Mode, RangeRule Rule>
Loop narrowing_blocks() {
  constexpr bool directed = Mode != RoundingMode::NearestEven;
  if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32> && directed) {
    return f64_to_f32_block_loops<Mode, Rule>.pick();
  } else if constexpr (std::is_same_v<D, f16> && (std::is_same_v<S, f64> || (std::is_same_v<S, f32> && directed))) {
    return to_f16_block_loops<S, Mode, Rule>.pick();
  } else {
    return nullptr;
  }
}

// float32 -> float64, exact: every element as its double, in a loop the compiler vectorises. The
// plain road of a map through the index, which without it took every element by the rule, one
// call at a time (1.5 ns per element with {nan: 0} on a Zen 3 core, against 0.2 without a map).
inline LoopEnd widen_f32_to_f64_loop(const std::byte* source, std::byte* target, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    float x;
    std::memcpy(&x, source + 4 * i, 4);
    const double y = x;
    std::memcpy(target + 8 * i, &y, 8);
  }
  return {n, LoopStop::Done};
}

// The plain block loop of the run under Mode and Rule: a copy for float16 -> float16, the widening
// of float16 by the level and of float32 in plain C++, the narrowings' block loops
// (narrowing_blocks); none for the rest.
template <FloatElement S, FloatElement D, RoundingMode::Value Mode, RangeRule Rule>
PlainBlocks plain_blocks() {
  if constexpr (std::is_same_v<S, D>) {
    return {&copy_loop<S>, 1};
  } else if constexpr (std::is_same_v<S, f32> && std::is_same_v<D, f64>) {
    return {&widen_f32_to_f64_loop, 1};
  } else if constexpr (std::is_same_v<S, f16>) {
    return {(std::is_same_v<D, f32> ? f16_to_f32_widen_loops : f16_to_f64_widen_loops).pick(), 1};
  } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32> && Mode == RoundingMode::NearestEven &&
                       Rule == RangeRule::Clamp) {
    // The fast path's kernel, which stores every element (an infinity too): the plain road of a
    // long map. With Check it would write past the first failing element, so the rule keeps it.
    return {f64_to_f32_nearest_loops.pick(), kFloatTargetBlock};
  } else {
    return {narrowing_blocks<S, D, Mode, Rule>(), kFloatTargetBlock};
  }
}

// The short-map loop of the run: float64 -> float32 under every mode, and float16 to float16,
// float32 or float64 by F16C (exact, so nothing leaves but the last, partial block); none for the
// rest.
template <FloatElement S, FloatElement D, RoundingMode::Value Mode, RangeRule Rule>
ShortMapBlocks<S, D> short_blocks(const BlockMapOf<S, D>& block_map) {
  const bool one = block_map.count <= 1;
  if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32>) {
    if constexpr (Mode == RoundingMode::NearestEven) {
      return {one ? f64_to_f32_nearest_mapped_loops<Rule, 1>.pick()
                  : f64_to_f32_nearest_mapped_loops<Rule, kBlockMapEntries>.pick(),
              kNarrowBlock};
    } else {
      return {one ? f64_to_f32_mapped_loops<Mode, Rule, 1>.pick()
                  : f64_to_f32_mapped_loops<Mode, Rule, kBlockMapEntries>.pick(),
              kFloatTargetBlock};
    }
  } else if constexpr (std::is_same_v<S, f16> && !is_narrowing<S, D>) {
    return {one ? f16_mapped_loops<D, 1>.pick() : f16_mapped_loops<D, kBlockMapEntries>.pick(), kFloatTargetBlock};
  } else {
    return {};
  }
}

template <FloatElement S, FloatElement D, class Half, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_with_rule(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             std::span<const MapEntry<S, D>> map, std::span<std::byte> workspace) {
  // A lambda, whose type names the function, so that the element loops call it directly (the
  // index roads reach those loops through one pointer per range of elements, RuleRef).
  constexpr auto rule = [](S x, D& y) { return convert_element<S, D, Half, Mode, Rule>(x, y); };
  constexpr auto plain = [] { return plain_blocks<S, D, Mode, Rule>(); };
  if (map.empty()) return convert_plain(source, target, 0, n, plain(), rule);
  return convert_on_map_road(source, target, n, map, workspace, rule, +plain,
                             &short_blocks<S, D, Mode, Rule>);
}

template <FloatElement S, FloatElement D, class Half>
CastResult convert_run(SourceRun<S> source, TargetRun<D> target, std::size_t n, const CastOptions<S, D>& options) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  if constexpr (!is_narrowing<S, D>) {
    // No mode changes an exact conversion and nothing can fail, so one loop serves them all.
    return convert_with_rule<S, D, Half, RoundingMode::NearestEven, RangeRule::Clamp>(source, target, n, map, options.workspace);
  } else {
    if constexpr (std::is_same_v<S, f32> && std::is_same_v<D, f16>) {
      if (map.empty() && options.rounding == RoundingMode::NearestEven)
        return narrow_f32_to_f16_nearest_by_level<Half>(source, target, n, range_rule(options.out_of_range));
    }
    return with_mode_constant(options.rounding, [&](auto mode) {
      return with_range_rule<D>(options.out_of_range, [&](auto rule) {
        return convert_with_rule<S, D, Half, decltype(mode)::value, decltype(rule)::value>(source, target, n, map, options.workspace);
      });
    });
  }
}

}  // namespace float_to_float_detail

template <FloatElement S, FloatElement D>
CastResult convert_slice_float_to_float(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = float_to_float_detail;
  if constexpr (has_fast_path<S, D>) {
    if (const FastPathResult fast = offer_fast_path<S, D>(source, target, options)) return *fast;
  }
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if constexpr (std::is_same_v<S, f16> || std::is_same_v<D, f16>) {
    return with_float16_body(
        [&](auto half) { return detail::convert_run<S, D, decltype(half)>(source, target, n, options); });
  } else {
    return detail::convert_run<S, D, SoftHalf>(source, target, n, options);  // no float16 involved
  }
}

}  // namespace tessaline
