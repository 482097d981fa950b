#pragma once
// Integer-to-integer slice conversion, written once for every engine pair; int_to_int.cpp
// instantiates it from the pair table.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"
#include "int_to_int_levels.hpp"
#include "levels.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {
namespace int_to_int_detail {

using RunLoop = void (*)(const std::byte*, std::byte*, std::size_t);
using PrefixLoop = std::size_t (*)(const std::byte*, std::byte*, std::size_t);

// The accepted range of the pair: the source values that D holds. Both ends are values of S.
template <IntegerElement S, IntegerElement D>
struct AcceptedRange {
  static constexpr S lo = IntAcceptedBounds<S, D>::lo;
  static constexpr S hi = IntAcceptedBounds<S, D>::hi;

  static constexpr bool contains(S x) { return lo <= x && x <= hi; }

  // Below lo means below D's minimum, above hi above D's maximum, so clamping in S to [lo, hi]
  // is saturation to D.
  static constexpr D clamp(S x) { return static_cast<D>(x < lo ? lo : (x > hi ? hi : x)); }

  // Conversion to an integer type keeps the low bits: x modulo 2^w read as D.
  static constexpr D wrap(S x) { return static_cast<D>(x); }

  // The numbers are integers of S, so the text shows them exactly, even above 2^53.
  static CastError error(S x) { return CastError::out_of_range(x, lo, hi); }
};

// No out-of-range mode: whole blocks go through the level's checked loop; from the first block
// holding a value outside, elements are taken one at a time so that those before the failing
// one are written.
template <IntegerElement S, IntegerElement D>
CastResult convert_or_fail(SourceRun<S> source, TargetRun<D> target, std::size_t n) {
  using R = AcceptedRange<S, D>;
  constexpr LevelTable<PrefixLoop> checked{&generic::checked_prefix_run<S, D>, nullptr, &avx2::checked_prefix_run<S, D>};
  const std::size_t done = checked.pick()(source.bytes(), target.bytes(), n);
  for (std::size_t i = done; i < n; ++i) {
    const S x = source[i];
    if (!R::contains(x)) return R::error(x);
    target.store(i, static_cast<D>(x));
  }
  return std::nullopt;
}

// With a scalar map every element is looked up first; a mapped target is stored as given.
template <IntegerElement S, IntegerElement D>
CastResult convert_mapped(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                          std::span<const MapEntry<S, D>> map, std::optional<OutOfRangeMode> mode) {
  using R = AcceptedRange<S, D>;
  for (std::size_t i = 0; i < n; ++i) {
    const S x = source[i];
    D y;
    if (const MapEntry<S, D>* entry = find_entry(map, x)) {
      y = entry->target;
    } else if (R::contains(x)) {
      y = static_cast<D>(x);
    } else if (!mode) {
      return R::error(x);
    } else {
      y = *mode == OutOfRangeMode::Clamp ? R::clamp(x) : R::wrap(x);
    }
    target.store(i, y);
  }
  return std::nullopt;
}

}  // namespace int_to_int_detail

template <IntegerElement S, IntegerElement D>
CastResult convert_slice_int_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  static_assert(PairInfo<S, D>::family == Family::II && PairInfo<S, D>::kind == PairKind::Engine,
                "only the integer pairs that can lose a value reach the engine");
  const std::size_t n = std::min(source.size(), target.size());
  const std::optional<OutOfRangeMode> mode = options.out_of_range;
  const std::span<const MapEntry<S, D>> map(options.scalar_map);

  if (!map.empty()) return int_to_int_detail::convert_mapped(source, target, n, map, mode);
  if (!mode) return int_to_int_detail::convert_or_fail(source, target, n);
  if (*mode == OutOfRangeMode::Clamp) {
    constexpr LevelTable<int_to_int_detail::RunLoop> clamp{&generic::clamp_run<S, D>, nullptr, &avx2::clamp_run<S, D>};
    clamp.pick()(source.bytes(), target.bytes(), n);
  } else if constexpr (sizeof(S) == sizeof(D)) {
    // Between equal widths wrapping keeps every bit pattern.
    if (n != 0) std::memmove(target.bytes(), source.bytes(), n * sizeof(S));
  } else {
    constexpr LevelTable<int_to_int_detail::RunLoop> wrap{&generic::wrap_run<S, D>, nullptr, &avx2::wrap_run<S, D>};
    wrap.pick()(source.bytes(), target.bytes(), n);
  }
  return std::nullopt;
}

}  // namespace tessaline
