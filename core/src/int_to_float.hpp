#pragma once
// Integer -> float slice conversion, written once over (S, D) and instantiated in
// int_to_float.cpp for the integer->float engine pairs of the pair table.
//
// Every element is stored as the correctly rounded value of the exact integer under the
// requested mode: the nearest value r (ties to even) comes from the hardware conversion, and the
// other modes take at most one step from it, decided by comparing the exact integer with r in
// arithmetic that is exact for it (not in binary64, which rounds 64-bit integers above 2^53).
// Never fails: beyond float16's range the mode alone picks an infinity or 65504.
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "directed_rounding.hpp"
#include "mode_constant.hpp"
#include "float16_choice.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {
namespace int_to_float_detail {

// Nearest, ties to even, in one rounding. A float16 target goes through binary32, which
// changes nothing a float16 could hold: binary32 holds every integer up to 2^24 exactly, and
// every larger one is an infinity in float16 whichever way it is reached.
template <IntegerElement S, FloatElement D, class Half>
D nearest(S x) {
  if constexpr (std::is_same_v<D, f16>) {
    return Half::narrow(static_cast<float>(x));
  } else {
    return static_cast<D>(x);
  }
}

// Arithmetic in which the element, every value it can round to and its neighbours, the sum of
// two such neighbours and twice the element are all exact: binary64 for up to 53 bits; for the
// 64-bit types, whose values binary64 would round above 2^53, the x87 extended format with its
// 64-bit significand (every 64-bit integer, and each of those sums, has at most 64 significant
// bits). An infinity stays one in either.
template <IntegerElement S>
using Exact = std::conditional_t<(std::numeric_limits<S>::digits <= 53), double, long double>;
static_assert(std::numeric_limits<long double>::digits >= 64, "the 64-bit sources need a 64-bit significand");

template <class E, FloatElement D, class Half>
E exact_value(D r) {
  if constexpr (std::is_same_v<D, f16>) {
    return static_cast<E>(Half::widen(r));
  } else {
    return static_cast<E>(r);
  }
}

template <IntegerElement S, FloatElement D, class Half, RoundingMode::Value Mode>
D convert_element(S x) {
  const D r = nearest<S, D, Half>(x);
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else {
    using E = Exact<S>;
    const E c = static_cast<E>(x);
    const E e = exact_value<E, D, Half>(r);
    const auto halfway = [c, e](D h) { return e + exact_value<E, D, Half>(h) == c + c; };
    return step_from_nearest<Mode>(r, c != e, c > e, halfway);
  }
}

template <IntegerElement S, FloatElement D, class Half, RoundingMode::Value Mode, bool Mapped>
void convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t n, std::span<const MapEntry<S, D>> map) {
  for (std::size_t i = 0; i < n; ++i) {
    const S x = source[i];
    if constexpr (Mapped) {
      if (const MapEntry<S, D>* entry = find_entry(map, x)) {
        target.store(i, entry->target);
        continue;
      }
    }
    target.store(i, convert_element<S, D, Half, Mode>(x));
  }
}

template <IntegerElement S, FloatElement D, class Half, RoundingMode::Value Mode>
void convert_with_mode(SourceRun<S> source, TargetRun<D> target, std::size_t n, std::span<const MapEntry<S, D>> map) {
  if (map.empty()) {
    convert_elements<S, D, Half, Mode, false>(source, target, n, map);
  } else {
    convert_elements<S, D, Half, Mode, true>(source, target, n, map);
  }
}

template <IntegerElement S, FloatElement D, class Half>
void convert_run(SourceRun<S> source, TargetRun<D> target, std::size_t n, const CastOptions<S, D>& options) {
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  with_mode_constant(options.rounding, [&](auto mode) {
    convert_with_mode<S, D, Half, decltype(mode)::value>(source, target, n, map);
  });
}

}  // namespace int_to_float_detail

template <IntegerElement S, FloatElement D>
CastResult convert_slice_int_to_float(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  namespace detail = int_to_float_detail;
  const std::size_t n = source.size() < target.size() ? source.size() : target.size();
  if constexpr (std::is_same_v<D, f16>) {
    with_float16_body([&](auto half) { detail::convert_run<S, D, decltype(half)>(source, target, n, options); });
  } else {
    detail::convert_run<S, D, SoftHalf>(source, target, n, options);  // no float16 involved
  }
  return std::nullopt;
}

}  // namespace tessaline
