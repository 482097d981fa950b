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
    case RoundingMode::TowardsZero: return f(ModeConstant<RoundingMode::TowardsZero>{});
    case RoundingMode::TowardsPositive: return f(ModeConstant<RoundingMode::TowardsPositive>{});
    case RoundingMode::TowardsNegative: return f(ModeConstant<RoundingMode::TowardsNegative>{});
    case RoundingMode::NearestAway: return f(ModeConstant<RoundingMode::NearestAway>{});
    case RoundingMode::NearestEven: break;
  }
  return f(ModeConstant<RoundingMode::NearestEven>{});
}

}  // namespace tessaline
