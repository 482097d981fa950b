#pragma once
// What becomes of a value outside the target's range, and that range itself, as values of the
// type a conversion decides in. Constants, which level code may use freely, and the run's rule
// as one of them (with_range_rule), which only the portable conversions call.
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "tessaline/modes.hpp"

namespace tessaline {

// The out-of-range rules, one row each, for the enumeration and every instantiation over the
// rules: R(CTX, Rule, FLOAT), where FLOAT is Kept when a floating target has the rule and
// Checked when it checks there instead (it has nothing to wrap into).
#define TESSALINE_RANGE_RULE_ROWS(R, CTX) R(CTX, Check, Kept) R(CTX, Clamp, Kept) R(CTX, Wrap, Checked)

// X(ARGS..., Rule) for the rules of an integer target (all three) and of a floating one (Check and
// Clamp), the rules with_range_rule hands on. Like the mode lists, with machinery of their own,
// so that either may be expanded inside the other's X.
#define TESSALINE_RANGE_RULES(X, ...) \
  TESSALINE_RANGE_RULE_ROWS(TESSALINE_RULE_EVERY, (X __VA_OPT__(, ) __VA_ARGS__))
#define TESSALINE_FLOAT_TARGET_RANGE_RULES(X, ...) \
  TESSALINE_RANGE_RULE_ROWS(TESSALINE_RULE_FOR_FLOAT, (X __VA_OPT__(, ) __VA_ARGS__))
#define TESSALINE_RULE_EVERY(CTX, RULE, FLOAT) TESSALINE_RULE_CALL(TESSALINE_RULE_UNPACK CTX, RULE)
#define TESSALINE_RULE_FOR_FLOAT(CTX, RULE, FLOAT) \
  TESSALINE_RULE_KEEP_##FLOAT(TESSALINE_RULE_CALL(TESSALINE_RULE_UNPACK CTX, RULE))
#define TESSALINE_RULE_UNPACK(...) __VA_ARGS__
#define TESSALINE_RULE_CALL(...) TESSALINE_RULE_CALL_(__VA_ARGS__)
#define TESSALINE_RULE_CALL_(X, ...) X(__VA_ARGS__)
#define TESSALINE_RULE_KEEP_Kept(...) __VA_ARGS__
#define TESSALINE_RULE_KEEP_Checked(...)

// The out-of-range rule of one run: the call's OutOfRangeMode, or none (Check: such a value is
// an error). A floating target has nothing to wrap into, so Wrap checks there.
#define TESSALINE_RULE_ENUMERATOR(CTX, RULE, FLOAT) RULE,
enum class RangeRule : std::uint8_t { TESSALINE_RANGE_RULE_ROWS(TESSALINE_RULE_ENUMERATOR, ) };
#undef TESSALINE_RULE_ENUMERATOR

constexpr RangeRule range_rule(std::optional<OutOfRangeMode> mode) {
  if (!mode) return RangeRule::Check;
  return *mode == OutOfRangeMode::Clamp ? RangeRule::Clamp : RangeRule::Wrap;
}

template <RangeRule Rule>
using RangeRuleConstant = std::integral_constant<RangeRule, Rule>;

// The run's rule turned into a compile-time constant once per run, as with_mode_constant does
// for the rounding mode: f(RangeRuleConstant<rule>{}), whose loop sees the rule as
// `decltype(r)::value`. For a floating target D, Wrap is Check (see range_rule), so f is never
// compiled with Wrap there.
template <class D, class F>
decltype(auto) with_range_rule(std::optional<OutOfRangeMode> mode, F&& f) {
  constexpr bool wraps = std::is_integral_v<D>;
  switch (range_rule(mode)) {
    case RangeRule::Clamp: return f(RangeRuleConstant<RangeRule::Clamp>{});
    case RangeRule::Wrap:
      if constexpr (wraps) return f(RangeRuleConstant<RangeRule::Wrap>{});
      break;
    case RangeRule::Check: break;
  }
  return f(RangeRuleConstant<RangeRule::Check>{});
}

// The integer type D's range as values of W, exact:
//   lo         the smallest value of W inside D's range;
//   hi         the largest value of W inside D's range;
//   hi_is_max  whether hi is max D itself.
// For a floating W (binary32 or binary64) also
//   above_max  the power of two just above max D, so an integral r of W lies in D exactly when
//              lo <= r < above_max.
// An integer W clips D's range to its own: for int8 -> uint16 it is [0, 127].
template <class D, class W>
struct TargetRange {
  static_assert(std::is_integral_v<D>);
  using DL = std::numeric_limits<D>;
  using WL = std::numeric_limits<W>;

  static constexpr W lo = [] {
    if constexpr (std::is_integral_v<W>) {
      return std::cmp_less(WL::min(), DL::min()) ? static_cast<W>(DL::min()) : WL::min();
    } else {
      return static_cast<W>(DL::min());  // 0 or -2^k
    }
  }();
  static constexpr bool hi_is_max = [] {
    if constexpr (std::is_integral_v<W>) {
      return !std::cmp_greater(DL::max(), WL::max());
    } else {
      return DL::digits <= WL::digits;
    }
  }();
  static constexpr W above_max = [] {
    if constexpr (std::is_integral_v<W>) {
      return W{0};  // not used for integer W
    } else {
      return W(2) * static_cast<W>(DL::max() / 2 + 1);
    }
  }();
  static constexpr W hi = [] {
    if constexpr (std::is_integral_v<W>) {
      return hi_is_max ? static_cast<W>(DL::max()) : WL::max();
    } else {
      return hi_is_max ? static_cast<W>(DL::max())
                       : above_max - above_max / static_cast<W>(std::uint64_t{1} << WL::digits);
    }
  }();
};

}  // namespace tessaline
