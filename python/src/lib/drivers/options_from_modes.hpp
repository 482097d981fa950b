#pragma once
// The options of one pair's conversion, built from the call's modes and the pair's scalar map.
#include <optional>
#include <utility>

#include "tessaline/cast_options.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/pair_table.hpp"

namespace quintrel {

// Each family takes the modes it reads: integer->integer the out-of-range mode, integer->float
// the rounding mode, the float sources both; a direct pair reads neither. What a conversion
// does not read keeps CastOptions' default, so no pair can come to depend on a mode its
// conversion has no use for.
template <tessaline::Element S, tessaline::Element D>
tessaline::CastOptions<S, D> options_from_modes(tessaline::ScalarMap<S, D> map, tessaline::RoundingMode rounding,
                                                std::optional<tessaline::OutOfRangeMode> out_of_range) {
  using Row = tessaline::PairInfo<S, D>;
  constexpr bool engine = Row::kind == tessaline::PairKind::Engine;
  tessaline::CastOptions<S, D> options;
  options.scalar_map = std::move(map);
  if constexpr (engine && Row::family != tessaline::Family::II) options.rounding = rounding;
  if constexpr (engine && Row::family != tessaline::Family::IF) options.out_of_range = out_of_range;
  (void)rounding, (void)out_of_range;
  return options;
}

}  // namespace quintrel
