#pragma once
// Float -> integer slice conversion, written once over (S, D) and instantiated in
// float_to_int.cpp for the float->integer pairs of the pair table.
//
// First the whole run is offered to the pair's vector fast path, if it has one (fast_paths.hpp).
// Per element: scalar map; a NaN fails NonFinite; r = round_with_mode(x) in S; then the range
// rule against D's exact range (Clamp, Wrap, or absent: OutOfRange); then the store, which is
// exact. A result is always the exact integer the rules give, or an error. With an empty map
// whole blocks go through the instruction level's loops (float_to_int_kernels.hpp), which give
// the same results and leave every failing element to this element rule.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "cast_float.hpp"
#include "fast_paths.hpp"
#include "mode_constant.hpp"
#include "float16_impls.hpp"
#include "float_to_int_levels.hpp"
#include "levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/float16.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// The exact range test, and the error of a rounded value outside it: the value as binary64, the
// bounds as D's own integers.
template <IntegerElement D>
struct TargetRange {
  static constexpr bool below(double r) { return r < TargetLimits<D>::min; }
  static constexpr bool above(double r) { return r >= TargetLimits<D>::above_max; }

  static CastError error(double r) {
    return CastError::out_of_range(r, std::numeric_limits<D>::min(), std::numeric_limits<D>::max());
  }
};

// The residue of a finite integral r modulo 2^bits(D), as D: the low bits of r's two's
// complement. Below 2^63 r converts to int64 exactly; above, r is its integer significand m
// shifted left by at least 11, and once the shift reaches 64 every low bit is zero.
template <IntegerElement D>
D wrap_residue(double r) {
  if (std::fabs(r) < 0x1p63) return static_cast<D>(static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
  constexpr int significand_bits = std::numeric_limits<double>::digits;  // 53
  const int exponent = std::ilogb(r);                                     // 63 or more
  const int shift = exponent - (significand_bits - 1);
  if (shift >= 64) return 0;
  const auto m = static_cast<std::uint64_t>(std::scalbn(std::fabs(r), -shift));  // exact, below 2^53
  const std::uint64_t low = m << shift;
  return static_cast<D>(r < 0 ? std::uint64_t{0} - low : low);
}

namespace float_to_int_detail {

// The rule of one unmapped element: stores into `out` and returns nothing, or returns the error
// and leaves `out` alone.
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
std::optional<CastError> convert_element(S x, D& out) {
  using F = CastFloat<S>;
  using R = TargetRange<D>;
  if (F::is_nan(x)) return CastError::non_finite(F::to_f64(x));
  const double r = F::to_f64(F::template round<Mode>(x));  // integral or infinite, exact in binary64
  const bool below = R::below(r);
  const bool above = R::above(r);
  if constexpr (Rule == RangeRule::Clamp) {
    out = below ? std::numeric_limits<D>::min() : above ? std::numeric_limits<D>::max() : static_cast<D>(r);
  } else if constexpr (Rule == RangeRule::Check) {
    if (below || above) return R::error(r);
    out = static_cast<D>(r);
  } else {
    static_assert(Rule == RangeRule::Wrap);
    if (std::isinf(r)) return CastError::non_finite(r);
    out = below || above ? wrap_residue<D>(r) : static_cast<D>(r);
  }
  return std::nullopt;
}

// Elements [begin, end) one at a time, in index order; the first failure ends the loop with
// the elements before it written.
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule, bool Mapped>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end,
                            std::span<const MapEntry<S, D>> map) {
  for (std::size_t i = begin; i < end; ++i) {
    const S x = source[i];
    if constexpr (Mapped) {
      if (const MapEntry<S, D>* entry = find_entry(map, x)) {
        target.store(i, entry->target);
        continue;
      }
    }
    D y;
    if (auto error = convert_element<S, D, Mode, Rule>(x, y)) return error;
    target.store(i, y);
  }
  return std::nullopt;
}

// With an empty map: whole blocks through the level's loop, picked once for the run; a block it
// leaves (and the last, partial one) element by element, which reports a failing element after
// writing those before it, and then on with the blocks.
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_unmapped(SourceRun<S> source, TargetRun<D> target, std::size_t n) {
  constexpr bool half = std::is_same_v<S, f16>;
  constexpr LevelTable<FloatIntBlockLoop> loops{&generic::float_to_int_blocks<S, D, Mode, Rule, false>, nullptr,
                                                &avx2::float_to_int_blocks<S, D, Mode, Rule, half>};
  const FloatIntBlockLoop blocks = half ? loops.pick_with_f16c() : loops.pick();
  std::size_t i = 0;
  while (i < n) {
    i = blocks(source.bytes(), target.bytes(), i, n);
    const std::size_t end = n - i < kFloatIntBlock ? n : i + kFloatIntBlock;
    if (auto error = convert_elements<S, D, Mode, Rule, false>(source, target, i, end, {})) return error;
    i = end;
  }
  return std::nullopt;
}

template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_with_rule(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             std::span<const MapEntry<S, D>> map) {
  if (map.empty()) return convert_unmapped<S, D, Mode, Rule>(source, target, n);
  return convert_elements<S, D, Mode, Rule, true>(source, target, 0, n, map);
}

template <FloatElement S, IntegerElement D, RoundingMode::Value Mode>
CastResult convert_with_mode(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             const CastOptions<S, D>& options) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  if (!options.out_of_range) return convert_with_rule<S, D, Mode, RangeRule::Check>(source, target, n, map);
  switch (*options.out_of_range) {
    case OutOfRangeMode::Clamp: return convert_with_rule<S, D, Mode, RangeRule::Clamp>(source, target, n, map);
    case OutOfRangeMode::Wrap: return convert_with_rule<S, D, Mode, RangeRule::Wrap>(source, target, n, map);
  }
  return convert_with_rule<S, D, Mode, RangeRule::Check>(source, target, n, map);
}

}  // namespace float_to_int_detail

template <FloatElement S, IntegerElement D>
CastResult convert_slice_float_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = float_to_int_detail;
  // The vector fast paths are offered the whole run first, before every other step (the length
  // comparison included); a run they decline goes on below.
  if constexpr (has_fast_path<S, D>) {
    const FastPathOutcome fast = offer_fast_path<S, D>(source, target, options);
    if (!fast.is_declined()) return fast.result();
  }
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if (n == 0) return std::nullopt;
  return with_mode_constant(options.rounding, [&](auto mode) {
    return detail::convert_with_mode<S, D, decltype(mode)::value>(source, target, n, options);
  });
}

}  // namespace tessaline
