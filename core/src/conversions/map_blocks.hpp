#pragma once
// A short scalar map in the form the level loops take (rules/block_map.hpp), and the one run loop
// that hands whole blocks to a level loop and what it leaves to the element rule, with or without
// a map.
#include <bit>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

#include "conversions/map_first.hpp"
#include "float16/float16_soft.hpp"
#include "levels/levels.hpp"
#include "rules/block_map.hpp"
#include "tessaline/cast_error.hpp"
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

// A family's block loop without a map, and its block: what it leaves of a run (at most `block`
// elements before it can go on) is for the element rule. No loop: the element rule alone.
struct PlainBlocks {
  Loop loop = nullptr;
  std::size_t block = 1;
};

// The one run loop over a level's blocks: elements [begin, end), whole blocks by
// blocks(source, target, m), which converts up to m elements from the given addresses and says
// where it stopped (a null loop converts none); what it leaves, `block` elements at a time (or the
// rest), by leftover(i, stop), which converts elements [i, stop) or stops at the first that fails
// with its error; then on with the blocks. Inlined into every caller: called apart, GCC 12 made a
// map index's chunks of sparse int32 -> int32 with 5 keys 40% slower (5.9 ms against 4.2 for 10^7
// elements).
template <class S, class D, class Blocks, class Leftover>
[[gnu::always_inline]] inline RuleEnd run_blocks(SourceRun<S> source, TargetRun<D> target, std::size_t begin,
                                                 std::size_t end, std::size_t block, const Blocks& blocks,
                                                 const Leftover& leftover) {
  if constexpr (std::is_pointer_v<Blocks>) {
    if (blocks == nullptr) return leftover(begin, end);
  }
  std::size_t i = begin;
  while (i < end) {
    i += blocks(source.bytes() + i * sizeof(S), target.bytes() + i * sizeof(D), end - i).index;
    const std::size_t stop = end - i < block ? end : i + block;
    if (const RuleEnd left = leftover(i, stop); left.error) return left;
    i = stop;
  }
  return {end, std::nullopt};
}

// Elements [0, n) by whole blocks and, for what they leave, the element rule with the map or
// without, which reports a failing element after writing those before it.
template <bool Mapped, class S, class D, class Blocks, class Rule>
CastResult convert_by_blocks(SourceRun<S> source, TargetRun<D> target, std::size_t n, std::size_t block,
                             std::span<const MapEntry<S, D>> map, Blocks blocks, Rule rule) {
  const auto leftover = [&](std::size_t i, std::size_t stop) -> RuleEnd {
    return {stop, convert_elements<Mapped>(source, target, i, stop, map, rule)};
  };
  return run_blocks(source, target, 0, n, block, blocks, leftover).error;
}

// Elements [begin, end) as without a map: plain blocks, the elements they leave by rule (a
// family's element rule, or a RuleRef to it).
template <class S, class D, class Rule>
CastResult convert_plain(SourceRun<S> source, TargetRun<D> target, std::size_t begin, std::size_t end,
                         PlainBlocks plain, const Rule& rule) {
  const auto leftover = [&](std::size_t i, std::size_t stop) { return convert_by_rule(source, target, i, stop, rule); };
  return run_blocks(source, target, begin, end, plain.block, plain.loop, leftover).error;
}

}  // namespace tessaline
