#pragma once
// A short scalar map in the form the level loops take (rules/block_map.hpp), and the run loop
// that hands whole blocks to a level loop and what it leaves to the element rule.
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>

#include "conversions/map_first.hpp"
#include "rules/block_map.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/float16.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// The map for the level loops, or nothing when it holds more than kBlockMapEntries entries whose
// source is no NaN (or none at all), which keeps the element path. An entry whose source equals
// an earlier one's can never win and is dropped.
template <Element S, Element D>
std::optional<BlockMapOf<S, D>> block_map_of(std::span<const MapEntry<S, D>> map) {
  using K = MapKey<S>;
  using T = MapBits<D>;
  BlockMapOf<S, D> block{};
  block.has_nan = false;
  std::size_t count = 0;
  for (const MapEntry<S, D>& entry : map) {
    const T target = std::bit_cast<T>(entry.target);
    if (is_nan_value(entry.source)) {
      // Only the first NaN source can ever match.
      if (!block.has_nan) block.nan_target = target;
      block.has_nan = true;
      continue;
    }
    K key;
    if constexpr (std::is_same_v<S, f16>) {
      key = f16_to_f32_soft(entry.source);
    } else {
      key = entry.source;
    }
    bool shadowed = false;
    for (std::size_t e = 0; e < count; ++e) shadowed |= block.sources[e] == key;  // -0 equals +0
    if (shadowed) continue;
    if (count == kBlockMapEntries) return std::nullopt;
    block.sources[count] = key;
    block.targets[count] = target;
    ++count;
  }
  if (count == 0 && !block.has_nan) return std::nullopt;
  block.count = count;
  for (std::size_t e = count; e < kBlockMapEntries; ++e) {
    if constexpr (std::is_integral_v<K>) {
      block.sources[e] = block.sources[0];  // an integer map has an entry here
      block.targets[e] = block.targets[0];
    } else {
      block.sources[e] = count == 0 ? std::numeric_limits<K>::quiet_NaN() : block.sources[0];
      block.targets[e] = count == 0 ? T{} : block.targets[0];
    }
  }
  return block;
}

// Elements [0, n): whole blocks by blocks(source, target, m), which converts up to m elements from
// the given addresses and says where it stopped; what it leaves, `block` elements at a time (or the
// rest), by the element rule with the map or without, which reports a failing element after
// writing those before it; then on with the blocks.
template <bool Mapped, class S, class D, class Blocks, class Rule>
CastResult convert_by_blocks(SourceRun<S> source, TargetRun<D> target, std::size_t n, std::size_t block,
                             std::span<const MapEntry<S, D>> map, Blocks blocks, Rule rule) {
  std::size_t i = 0;
  while (i < n) {
    i += blocks(source.bytes() + i * sizeof(S), target.bytes() + i * sizeof(D), n - i).index;
    const std::size_t end = n - i < block ? n : i + block;
    if (CastResult error = convert_elements<Mapped>(source, target, i, end, map, rule)) return error;
    i = end;
  }
  return std::nullopt;
}

}  // namespace tessaline
