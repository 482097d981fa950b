#pragma once
// Integer-to-integer slice conversion, written once for every engine pair; int_to_int.cpp
// instantiates it from the pair table. A value D holds is stored as it is; any other is clamped to
// D's nearest limit, wrapped (its low bits read as D), or, with no out-of-range mode, an error
// that names it and D's range, all in exact integers.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>

#include "conversions/map_roads.hpp"
#include "rules/target_range.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {

// The levels' loops for a short map of up to Entries entries.
template <IntegerElement S, IntegerElement D, RangeRule Rule, std::size_t Entries>
inline constexpr LevelTable int_mapped_loops = TESSALINE_LEVEL_TABLE(int_mapped<S, D, Rule, Entries>);

// The levels' loops without a map: range-checked, clamping, wrapping.
template <IntegerElement S, IntegerElement D>
inline constexpr LevelTable int_checked_loops = TESSALINE_LEVEL_TABLE(int_checked<S, D>);
template <IntegerElement S, IntegerElement D>
inline constexpr LevelTable int_clamp_loops = TESSALINE_LEVEL_TABLE(int_clamp<S, D>);
template <IntegerElement S, IntegerElement D>
inline constexpr LevelTable int_wrap_loops = TESSALINE_LEVEL_TABLE(int_wrap<S, D>);

// This processor's loop for a map of one entry, or of up to kBlockMapEntries.
template <IntegerElement S, IntegerElement D, RangeRule Rule>
MappedLoop<S, D> int_mapped_loop(bool one) {
  return (one ? int_mapped_loops<S, D, Rule, 1> : int_mapped_loops<S, D, Rule, kBlockMapEntries>).pick();
}

template <IntegerElement S, IntegerElement D>
CastResult convert_slice_int_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  static_assert(PairInfo<S, D>::family == Family::II && PairInfo<S, D>::kind == PairKind::Engine,
                "only the integer pairs that can lose a value reach the engine");
  // D's range as values of S; below lo is below D's minimum, above hi above its maximum.
  using R = TargetRange<D, S>;
  const std::size_t n = std::min(source.size(), target.size());
  const RangeRule rule = range_rule(options.out_of_range);
  const std::span<const MapEntry<S, D>> map(options.scalar_map);

  const auto element = [rule](S x, D& y) -> CastResult {
    if (R::lo <= x && x <= R::hi) {
      y = static_cast<D>(x);
    } else if (rule == RangeRule::Check) {
      return CastError::out_of_range(x, R::lo, R::hi);
    } else {
      y = rule == RangeRule::Clamp ? static_cast<D>(x < R::lo ? R::lo : R::hi) : static_cast<D>(x);
    }
    return std::nullopt;
  };
  // Without an out-of-range mode whole blocks go through the level's checked loop, and from the
  // first block holding a value outside, elements are taken one at a time so that those before
  // the failing one are written. Clamp and Wrap never leave an element; between equal widths
  // wrapping keeps every bit pattern.
  const auto plain = [out_of_range = options.out_of_range] {
    return with_range_rule<D>(out_of_range, [](auto range) {
      constexpr RangeRule Rule = decltype(range)::value;
      if constexpr (Rule == RangeRule::Check) {
        return PlainBlocks{int_checked_loops<S, D>.pick(), kIntBlock};
      } else if constexpr (Rule == RangeRule::Clamp) {
        return PlainBlocks{int_clamp_loops<S, D>.pick(), kIntBlock};
      } else if constexpr (sizeof(S) == sizeof(D)) {
        return PlainBlocks{&copy_loop<S>, kIntBlock};
      } else {
        return PlainBlocks{int_wrap_loops<S, D>.pick(), kIntBlock};
      }
    });
  };
  // A short map: whole blocks by the level's mapped loop, the rest and any block it leaves by the
  // element rule.
  const auto short_blocks = [out_of_range = options.out_of_range](const BlockMapOf<S, D>& block_map) {
    const bool one = block_map.count <= 1;
    const auto loop = [one](auto range) { return int_mapped_loop<S, D, decltype(range)::value>(one); };
    return ShortMapBlocks<S, D>{with_range_rule<D>(out_of_range, loop), kIntBlock};
  };
  if (map.empty()) return convert_plain(source, target, 0, n, plain(), element);
  return convert_on_map_road(source, target, n, map, options.workspace, element, plain, short_blocks);
}

}  // namespace tessaline
