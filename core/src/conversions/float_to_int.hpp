#pragma once
// Float -> integer slice conversion, written once over (S, D) and instantiated in
// float_to_int.cpp for the float->integer pairs of the pair table.
//
// First the whole run is offered to the pair's vector fast path, if it has one (fast_paths.hpp).
// Per element: scalar map; a NaN fails NonFinite; r = round_with_mode(x) in S; then the range
// rule against D's exact range (Clamp, Wrap, or Check: OutOfRange); then the store, which is
// exact. A result is always the exact integer the rules give, or an error. With an empty or a
// short map whole blocks go through the level's loops (levels/float_to_int_loops.hpp), which give
// the same results and leave every failing element to this element rule.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/cast_float.hpp"
#include "conversions/fast_paths.hpp"
#include "conversions/map_roads.hpp"
#include "conversions/mode_constant.hpp"
#include "rules/target_range.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {

namespace float_to_int_detail {

// The residue of a finite integral r modulo 2^bits(D), as D: the low bits of r's two's
// complement. Below 2^63 r converts to int64 exactly; above, r is its integer significand m
// shifted left by at least 11, and once the shift reaches 64 every low bit is zero.
template <IntegerElement D>
D wrap_residue(double r) {
  if (std::fabs(r) < 0x1p63) return static_cast<D>(static_cast<std::uint64_t>(static_cast<std::int64_t>(r)));
  constexpr int significand_bits = std::numeric_limits<double>::digits;  // 53
  const int exponent = std::ilogb(r);                                    // 63 or more
  const int shift = exponent - (significand_bits - 1);
  if (shift >= 64) return 0;
  const auto m = static_cast<std::uint64_t>(std::scalbn(std::fabs(r), -shift));  // exact, below 2^53
  const std::uint64_t low = m << shift;
  return static_cast<D>(r < 0 ? std::uint64_t{0} - low : low);
}

// The rule of one unmapped element: sets `out` and returns nothing, or returns the error and
// leaves `out` alone. The range test is on the rounded value, in binary64, against D's bounds as
// exact powers of two; the error names that value and D's own integer bounds.
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_element(S x, D& out) {
  using F = CastFloat<S>;
  using R = TargetRange<D, double>;
  if (F::is_nan(x)) return CastError::non_finite(F::to_f64(x));
  const double r = F::to_f64(F::template round_with_mode<Mode>(x));  // integral or infinite, exact
  const bool below = r < R::lo;
  const bool above = r >= R::above_max;
  if constexpr (Rule == RangeRule::Clamp) {
    out = below ? std::numeric_limits<D>::min() : above ? std::numeric_limits<D>::max() : static_cast<D>(r);
  } else if constexpr (Rule == RangeRule::Check) {
    if (below || above) return CastError::out_of_range(r, std::numeric_limits<D>::min(), std::numeric_limits<D>::max());
    out = static_cast<D>(r);
  } else {
    static_assert(Rule == RangeRule::Wrap);
    if (std::isinf(r)) return CastError::non_finite(r);
    out = below || above ? wrap_residue<D>(r) : static_cast<D>(r);
  }
  return std::nullopt;
}

// The levels' block loops, and their loops for a short map of up to Entries entries. float16
// sources at x86-64-v3 widen by F16C, so their loops there are F16C's (f16c::v3), and need both.
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
constexpr auto make_block_loops() {
  if constexpr (std::is_same_v<S, f16>) {
    return TESSALINE_F16C_TABLE(float_to_int_blocks<S, D, Mode, Rule>);
  } else {
    return TESSALINE_LEVEL_TABLE(float_to_int_blocks<S, D, Mode, Rule>);
  }
}
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
constexpr auto make_mapped_loops() {
  if constexpr (std::is_same_v<S, f16>) {
    return TESSALINE_F16C_TABLE(float_to_int_mapped<S, D, Mode, Rule, Entries>);
  } else {
    return TESSALINE_LEVEL_TABLE(float_to_int_mapped<S, D, Mode, Rule, Entries>);
  }
}
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
inline constexpr auto block_loops = make_block_loops<S, D, Mode, Rule>();
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
inline constexpr auto mapped_loops = make_mapped_loops<S, D, Mode, Rule, Entries>();

// Whole blocks through the level's loop, picked once for the run (with a short map, its mapped
// loop); a block it leaves (and the last, partial one) element by element, which reports a
// failing element after writing those before it, and then on with the blocks. A longer map takes
// the road for its length (map_roads.hpp).
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_with_rule(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             std::span<const MapEntry<S, D>> map, std::span<std::byte> workspace) {
  // A lambda, whose type names the function, so that the element loops call it directly (the
  // index roads reach those loops through one pointer per range of elements, RuleRef).
  constexpr auto rule = [](S x, D& y) { return convert_element<S, D, Mode, Rule>(x, y); };
  const auto plain = [] { return PlainBlocks{block_loops<S, D, Mode, Rule>.pick(), kFloatIntBlock}; };
  const auto short_blocks = [](const BlockMapOf<S, D>& block_map) {
    return ShortMapBlocks<S, D>{block_map.count <= 1 ? mapped_loops<S, D, Mode, Rule, 1>.pick()
                                                     : mapped_loops<S, D, Mode, Rule, kBlockMapEntries>.pick(),
                                kFloatIntBlock};
  };
  if (map.empty()) return convert_plain(source, target, 0, n, plain(), rule);
  return convert_on_map_road(source, target, n, map, workspace, rule, +plain, short_blocks);
}

}  // namespace float_to_int_detail

template <FloatElement S, IntegerElement D>
CastResult convert_slice_float_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = float_to_int_detail;
  // The vector fast paths are offered the whole run first, before every other step (the length
  // comparison included); a run they decline goes on below.
  if constexpr (has_fast_path<S, D>) {
    if (const std::optional<CastResult> fast = offer_fast_path<S, D>(source, target, options)) return *fast;
  }
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if (n == 0) return std::nullopt;
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  return with_mode_constant(options.rounding, [&](auto mode) {
    return with_range_rule<D>(options.out_of_range, [&](auto rule) {
      return detail::convert_with_rule<S, D, decltype(mode)::value, decltype(rule)::value>(source, target, n, map, options.workspace);
    });
  });
}

}  // namespace tessaline
