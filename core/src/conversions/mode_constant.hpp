#pragma once
// A call's rounding mode turned into a compile-time constant once per run, so that each
// conversion loop is compiled per mode and carries no per-element mode switch.
#include <type_traits>

#include "tessaline/modes.hpp"

namespace tessaline {

template <RoundingMode::Value Mode>
using ModeConstant = std::integral_constant<RoundingMode::Value, Mode>;

// f(ModeConstant<mode>{}): f's loop sees the mode as `decltype(m)::value`.
template <class F>
decltype(auto) with_mode_constant(RoundingMode mode, F&& f) {
  switch (mode) {
#define TESSALINE_MODE_CASE(MODE) \
  case RoundingMode::MODE: return f(ModeConstant<RoundingMode::MODE>{});
    TESSALINE_DIRECTED_MODES(TESSALINE_MODE_CASE)
#undef TESSALINE_MODE_CASE
    case RoundingMode::NearestEven: break;
  }
  // Nearest-even, the one mode that is not directed, and any value outside the enumeration.
  return f(ModeConstant<RoundingMode::NearestEven>{});
}

}  // namespace tessaline
