#pragma once
// The direct pairs: identity copies and widenings that lose nothing. The map rule comes first;
// every other element keeps its value, so no mode is read and nothing fails.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/map_first.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {

template <Element S, Element D>
CastResult convert_direct(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  static_assert(PairInfo<S, D>::kind == PairKind::Direct);
  const std::size_t n = std::min(source.size(), target.size());
  if (n == 0) return std::nullopt;
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  if (!map.empty()) {
    return convert_elements<true>(source, target, 0, n, map, [](S x, D& y) -> CastResult {
      y = static_cast<D>(x);
      return std::nullopt;
    });
  }
  if constexpr (std::is_same_v<S, D>) {
    std::memmove(target.bytes(), source.bytes(), n * sizeof(S));
  } else {
    constexpr LevelTable widen{&generic::widen<S, D>, nullptr, &avx2::widen<S, D>};
    widen.pick()(source.bytes(), target.bytes(), n);
  }
  return std::nullopt;
}

}  // namespace tessaline
