#pragma once
// What the tests of a whole conversion expect where a vector fast path takes the run on this
// machine: the range-checked float64 -> int32 path names the element itself in its OutOfRange,
// where the element path names the rounded value; the float64 -> float32 path writes every
// element (overflowing ones as infinities) before it reports the first overflow. The level is the
// engine's own choice, which TESSALINE_LEVEL may have lowered.
#include <optional>
#include <type_traits>

#include "levels/levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

template <class S, class D>
bool out_of_range_names_the_element(RoundingMode mode, std::optional<OutOfRangeMode> range, bool mapped = false) {
  return std::is_same_v<S, f64> && std::is_same_v<D, i32> && !range && !mapped && mode != RoundingMode::NearestAway &&
         cpu_level() != Level::Generic;
}

template <class S, class D>
bool failure_writes_whole_run(RoundingMode mode, bool mapped = false) {
  return std::is_same_v<S, f64> && std::is_same_v<D, f32> && !mapped && mode == RoundingMode::NearestEven &&
         cpu_level() != Level::Generic;
}

}  // namespace tessaline
