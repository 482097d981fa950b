#pragma once
// The scalar map: exact substitutions the caller asks for, consulted before any other rule.
#include <cmath>
#include <span>
#include <vector>

#include "tessaline/element_types.hpp"
#include "tessaline/float16.hpp"

namespace tessaline {

template <class S, class D>
struct MapEntry {
  S source;
  D target;
};

// In the caller's order; never sorted, deduplicated or validated.
template <class S, class D>
using ScalarMap = std::vector<MapEntry<S, D>>;

template <class S>
constexpr bool is_nan_value(S x) {
  if constexpr (std::is_same_v<S, float16>) {
    return is_nan(x);
  } else if constexpr (ElementTraits<S>::is_float) {
    return x != x;
  } else {
    return false;
  }
}

// IEEE equality in S: -0 equals +0, a NaN equals nothing. float16 compares its binary16
// values directly: equal bits, or two zeros.
template <class S>
constexpr bool map_source_equals(S source, S x) {
  if constexpr (std::is_same_v<S, float16>) {
    if (is_nan(source) || is_nan(x)) return false;
    return source.bits == x.bits || (is_zero(source) && is_zero(x));
  } else {
    return source == x;
  }
}

// The first entry whose source equals x; a NaN element matches the first NaN source (any
// sign, any payload) by a scan that looks for nothing else. nullptr when nothing matches.
template <class S, class D>
const MapEntry<S, D>* find_entry(std::span<const MapEntry<S, D>> map, S x) {
  if (is_nan_value(x)) {
    for (const auto& e : map)
      if (is_nan_value(e.source)) return &e;
    return nullptr;
  }
  for (const auto& e : map)
    if (map_source_equals(e.source, x)) return &e;
  return nullptr;
}

template <class S, class D>
const MapEntry<S, D>* find_entry(const ScalarMap<S, D>& map, S x) {
  return find_entry(std::span<const MapEntry<S, D>>(map), x);
}

}  // namespace tessaline
