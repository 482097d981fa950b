#pragma once
// A scalar map too long for the block loops, on an 8-bit integer source: such a source has only
// 256 values, so each value's result is worked out once per call by the element rule (the map
// first, then the conversion's own rule) into a table on the stack, and every element is looked
// up in it. The map's order is kept (find_entry), so the first matching entry still wins.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "conversions/map_first.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// Below this many elements building the table costs more than the element path saves.
inline constexpr std::size_t kByteLookupFrom = 1024;

// Elements [0, n) by the table, up to the first whose value fails its rule, which is left
// untouched for the element rule to report; returns how many were converted. rule(x, y) as for
// convert_elements.
template <class S, class D, class Rule>
std::size_t convert_by_byte_lookup(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                   std::span<const MapEntry<S, D>> map, Rule rule) {
  static_assert(sizeof(S) == 1);
  std::array<D, 256> results{};
  std::array<bool, 256> fails{};
  bool any_fails = false;
  for (unsigned v = 0; v < 256; ++v) {
    const S x = std::bit_cast<S>(static_cast<std::uint8_t>(v));
    if (const MapEntry<S, D>* entry = find_entry(map, x)) {
      results[v] = entry->target;
      continue;
    }
    fails[v] = rule(x, results[v]).has_value();
    any_fails |= fails[v];
  }
  std::size_t i = 0;
  if constexpr (sizeof(D) == 1) {
    // An 8-bit target: whole blocks by the level's shuffles, where it has them.
    constexpr LevelChoice<LoopEnd (*)(const std::byte*, std::byte*, std::size_t, const ByteTable&)> blocks{
        nullptr, nullptr, &avx2::byte_lookup};
    if (const auto loop = blocks.pick()) {
      ByteTable table;
      std::memcpy(table.result, results.data(), 256);
      for (unsigned v = 0; v < 256; ++v) table.fails[v] = fails[v] ? 0xff : 0;
      table.can_fail = any_fails;
      i = loop(source.bytes(), target.bytes(), n, table).index;
    }
  }
  const std::byte* in = source.bytes();
  for (; i < n; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(in[i]);
    if (fails[v]) return i;
    target.store(i, results[v]);
  }
  return n;
}

// A map too long for the block loops: an 8-bit source's run long enough for the table by
// convert_by_byte_lookup, up to the first element that fails; the rest, and every other source,
// by the element rule with the map.
template <class S, class D, class Rule>
CastResult convert_with_long_map(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                 std::span<const MapEntry<S, D>> map, Rule rule) {
  std::size_t done = 0;
  if constexpr (sizeof(S) == 1) {
    if (n >= kByteLookupFrom) done = convert_by_byte_lookup(source, target, n, map, rule);
  }
  return convert_elements<true>(source, target, done, n, map, rule);
}

}  // namespace tessaline
