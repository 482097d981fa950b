#pragma once
// The direct pairs: identity copies and widenings that lose nothing. The map rule comes first;
// every other element keeps its value, so no mode is read and nothing fails.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/byte_lookup.hpp"
#include "conversions/map_blocks.hpp"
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
    const auto element = [](S x, D& y) -> CastResult {
      y = static_cast<D>(x);
      return std::nullopt;
    };
    // A short map: whole blocks by the level's mapped loop, the last partial one by the element
    // rule; a longer one on an 8-bit source by a table of its values.
    const std::optional<BlockMapOf<S, D>> block_map = block_map_of(map);
    if (!block_map) return convert_with_long_map(source, target, n, map, element);
    constexpr MappedLevelTable<S, D> one{&generic::widen_mapped<S, D, 1>, nullptr, &avx2::widen_mapped<S, D, 1>};
    constexpr MappedLevelTable<S, D> full{&generic::widen_mapped<S, D, kBlockMapEntries>, nullptr,
                                          &avx2::widen_mapped<S, D, kBlockMapEntries>};
    const MappedLoop<S, D> mapped = block_map->count <= 1 ? one.pick() : full.pick();
    const std::size_t done = mapped(source.bytes(), target.bytes(), n, *block_map).index;
    return convert_elements<true>(source, target, done, n, map, element);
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
