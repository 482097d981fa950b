#pragma once
// The direct pairs: identity copies and widenings that lose nothing. The map rule comes first;
// every other element keeps its value, so no mode is read and nothing fails.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/map_roads.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {

// The levels' widenings of a direct pair, and their loops for a short map of up to Entries entries.
template <Element S, Element D>
inline constexpr LevelTable direct_widen_loops = TESSALINE_LEVEL_TABLE(widen<S, D>);
template <Element S, Element D, std::size_t Entries>
inline constexpr LevelTable direct_mapped_loops = TESSALINE_LEVEL_TABLE(widen_mapped<S, D, Entries>);

template <Element S, Element D>
CastResult convert_direct(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  static_assert(PairInfo<S, D>::kind == PairKind::Direct);
  const std::size_t n = std::min(source.size(), target.size());
  if (n == 0) return std::nullopt;
  const auto element = [](S x, D& y) -> CastResult {
    y = static_cast<D>(x);
    return std::nullopt;
  };
  const auto plain = [] {
    if constexpr (std::is_same_v<S, D>) {
      return PlainBlocks{&copy_loop<S>, 1};
    } else {
      return PlainBlocks{direct_widen_loops<S, D>.pick(), 1};
    }
  };
  // A short map: whole blocks by the level's mapped loop, which leaves only the last partial one.
  const auto short_blocks = [](const BlockMapOf<S, D>& block_map) {
    return ShortMapBlocks<S, D>{block_map.count <= 1 ? direct_mapped_loops<S, D, 1>.pick()
                                                     : direct_mapped_loops<S, D, kBlockMapEntries>.pick(),
                                kDirectBlock};
  };
  const std::span<const MapEntry<S, D>> map(options.scalar_map);
  if (map.empty()) {
    plain().loop(source.bytes(), target.bytes(), n);
    return CastResult{};
  }
  return convert_on_map_road(source, target, n, map, options.workspace, element, plain, short_blocks);
}

}  // namespace tessaline
