#pragma once
// The element loop every conversion shares: the scalar map first, then the conversion's own rule.
#include <cstddef>
#include <optional>
#include <span>

#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// Elements [begin, end) in index order. With Mapped, the first entry whose source equals the
// element wins and its target is stored as given (a NaN target keeps its payload); every other
// element goes to rule(x, y), which sets y and returns nothing, or returns the element's error.
// The first error ends the loop, with the elements before it written and it untouched.
template <bool Mapped, class S, class D, class Rule>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end,
                            std::span<const MapEntry<S, D>> map, Rule rule) {
  for (std::size_t i = begin; i < end; ++i) {
    const S x = source[i];
    if constexpr (Mapped) {
      if (const MapEntry<S, D>* entry = find_entry(map, x)) {
        target.store(i, entry->target);
        continue;
      }
    }
    D y;
    if (CastResult error = rule(x, y)) return error;
    target.store(i, y);
  }
  return std::nullopt;
}

// The same over a whole run, with the map or without, as the run's map is.
template <class S, class D, class Rule>
CastResult convert_elements(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                            std::span<const MapEntry<S, D>> map, Rule rule) {
  if (map.empty()) return convert_elements<false>(source, target, 0, n, map, rule);
  return convert_elements<true>(source, target, 0, n, map, rule);
}

}  // namespace tessaline
