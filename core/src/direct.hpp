#pragma once
// The direct pairs: identity copies and widenings that lose nothing. The map rule comes first;
// every other element keeps its value, so no mode is read and nothing fails.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "direct_levels.hpp"
#include "levels.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

template <Element S, Element D>
CastResult convert_direct(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  static_assert(PairInfo<S, D>::kind == PairKind::Direct);
  const std::size_t n = std::min(source.size(), target.size());
  if (n == 0) return std::nullopt;
  const ScalarMap<S, D>& map = options.scalar_map;
  if (map.empty()) {
    if constexpr (std::is_same_v<S, D>) {
      std::memmove(target.bytes(), source.bytes(), n * sizeof(S));
    } else {
      using Loop = void (*)(const std::byte*, std::byte*, std::size_t);
      constexpr LevelTable<Loop> widen{&generic::widen_run<S, D>, nullptr, &avx2::widen_run<S, D>};
      widen.pick()(source.bytes(), target.bytes(), n);
    }
    return std::nullopt;
  }
  // A hit stores the entry's target bits unchanged (a NaN target keeps its payload).
  for (std::size_t i = 0; i < n; ++i) {
    const S x = source[i];
    if (const MapEntry<S, D>* entry = find_entry(map, x)) {
      target.store(i, entry->target);
    } else {
      target.store(i, static_cast<D>(x));
    }
  }
  return std::nullopt;
}

}  // namespace tessaline
