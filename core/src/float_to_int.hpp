#pragma once
// Float -> integer slice conversion, written once over (S, D) and instantiated in
// float_to_int.cpp for the float->integer pairs of the pair table.
//
// First the whole run is offered to the pair's vector fast path, if it has one (fast_paths.hpp).
// Per element: scalar map; a NaN fails NonFinite; r = round_with_mode(x) in S; then the range
// rule (Clamp, Wrap, or absent: OutOfRange); then the saturating store into D.
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "cast_float.hpp"
#include "fast_paths.hpp"
#include "float16_impls.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// The accepted range [lo, hi] of target D as values of S, and the Wrap width.
template <FloatElement S, IntegerElement D>
struct FloatIntBounds {
  S lo;     // minimum of D converted to S, nearest with ties to even
  S hi;     // maximum of D likewise; for wide targets it rounds up, above the maximum of D
  S width;  // hi - lo + 1, each operation rounded to S
};

template <FloatElement S, IntegerElement D>
FloatIntBounds<S, D> float_int_bounds() {
  using F = CastFloat<S>;
  using L = std::numeric_limits<D>;
  const S lo = F::from_int(L::min());
  const S hi = F::from_int(L::max());
  return {lo, hi, F::add(F::sub(hi, lo), F::from_int(1))};
}

namespace float_to_int_detail {

enum class RangeRule { Check, Clamp, Wrap };

// Wrap of a finite rounded value r outside [lo, hi].
//
// float32 and float64 compute d = r - lo, m = rem_euclid(d, w), m + lo, each rounded to S; a
// rounded result that reaches hi stores the maximum of D.
//
// float16 cannot hold the widths 65536 and up, nor r - lo near 65504 for int8, so it reduces the
// integral r exactly modulo 2^bits(D) with integer arithmetic instead. Every float16 element
// takes that road: where float16 arithmetic would be exact it gives the same residue, and where
// it would not, this is the residue the rule asks for. |r| <= 65504, so int64 holds it exactly.
template <FloatElement S, IntegerElement D>
D wrap_out_of_range(S r, const FloatIntBounds<S, D>& bounds) {
  using F = CastFloat<S>;
  if constexpr (std::is_same_v<S, f16>) {
    (void)bounds;
    const auto exact = static_cast<i64>(F::to_f64(r));
    return static_cast<D>(static_cast<u64>(exact));  // modulo 2^bits(D), into D's range
  } else {
    const S d = F::sub(r, bounds.lo);
    const S m = F::rem_euclid(d, bounds.width);
    return F::template to_int_saturating<D>(F::add(m, bounds.lo));
  }
}

// One pass over n elements with every setting fixed at compile time, so the loop carries no
// per-element decision about modes or the map.
template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule, bool Mapped>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                            std::span<const MapEntry<S, D>> map, const FloatIntBounds<S, D>& bounds) {
  using F = CastFloat<S>;
  for (std::size_t i = 0; i < n; ++i) {
    const S x = source[i];
    if constexpr (Mapped) {
      if (const MapEntry<S, D>* entry = find_entry(map, x)) {
        target.store(i, entry->target);
        continue;
      }
    }
    if (F::is_nan(x)) return CastError::non_finite(F::to_f64(x));

    S r = F::template round<Mode>(x);
    const bool below = F::less(r, bounds.lo);
    const bool above = F::less(bounds.hi, r);
    if constexpr (Rule == RangeRule::Clamp) {
      if (below) r = bounds.lo;
      if (above) r = bounds.hi;
    } else if constexpr (Rule == RangeRule::Check) {
      if (below || above)
        return CastError::out_of_range(F::to_f64(r), F::to_f64(bounds.lo), F::to_f64(bounds.hi));
    } else {
      static_assert(Rule == RangeRule::Wrap);
      if (F::is_inf(r)) return CastError::non_finite(F::to_f64(r));
      if (below || above) {
        target.store(i, wrap_out_of_range<S, D>(r, bounds));
        continue;
      }
    }
    target.store(i, F::template to_int_saturating<D>(r));
  }
  return std::nullopt;
}

template <FloatElement S, IntegerElement D, RoundingMode::Value Mode, RangeRule Rule>
CastResult convert_with_rule(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             std::span<const MapEntry<S, D>> map, const FloatIntBounds<S, D>& bounds) {
  if (map.empty()) return convert_elements<S, D, Mode, Rule, false>(source, target, n, map, bounds);
  return convert_elements<S, D, Mode, Rule, true>(source, target, n, map, bounds);
}

template <FloatElement S, IntegerElement D, RoundingMode::Value Mode>
CastResult convert_with_mode(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                             const CastOptions<S, D>& options, const FloatIntBounds<S, D>& bounds) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  if (!options.out_of_range)
    return convert_with_rule<S, D, Mode, RangeRule::Check>(source, target, n, map, bounds);
  switch (*options.out_of_range) {
    case OutOfRangeMode::Clamp:
      return convert_with_rule<S, D, Mode, RangeRule::Clamp>(source, target, n, map, bounds);
    case OutOfRangeMode::Wrap:
      return convert_with_rule<S, D, Mode, RangeRule::Wrap>(source, target, n, map, bounds);
  }
  return convert_with_rule<S, D, Mode, RangeRule::Check>(source, target, n, map, bounds);
}

}  // namespace float_to_int_detail

template <FloatElement S, IntegerElement D>
CastResult convert_slice_float_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = float_to_int_detail;
  if constexpr (has_fast_path<S, D>) {
    const FastPathOutcome fast = offer_fast_path<S, D>(source, target, options);
    if (!fast.is_declined()) return fast.result();
  }
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if (n == 0) return std::nullopt;
  const FloatIntBounds<S, D> bounds = float_int_bounds<S, D>();
  switch (options.rounding) {
    case RoundingMode::NearestEven:
      return detail::convert_with_mode<S, D, RoundingMode::NearestEven>(source, target, n, options, bounds);
    case RoundingMode::TowardsZero:
      return detail::convert_with_mode<S, D, RoundingMode::TowardsZero>(source, target, n, options, bounds);
    case RoundingMode::TowardsPositive:
      return detail::convert_with_mode<S, D, RoundingMode::TowardsPositive>(source, target, n, options, bounds);
    case RoundingMode::TowardsNegative:
      return detail::convert_with_mode<S, D, RoundingMode::TowardsNegative>(source, target, n, options, bounds);
    case RoundingMode::NearestAway:
      return detail::convert_with_mode<S, D, RoundingMode::NearestAway>(source, target, n, options, bounds);
  }
  return detail::convert_with_mode<S, D, RoundingMode::NearestEven>(source, target, n, options, bounds);
}

}  // namespace tessaline
