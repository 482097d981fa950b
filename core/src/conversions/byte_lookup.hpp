#pragma once
// A scalar map too long for the block loops (or a family without them), on an 8-bit integer
// source: such a source has only 256 values, so each value's result is worked out once per call
// by the element rule (the map first, then the conversion's own rule) into a table on the stack
// (256 targets and 256 flags), and every element is looked up in it. The map's order is kept
// (find_entry), so the first matching entry still wins.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "conversions/map_first.hpp"
#include "rules/block_map.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// Below this many elements building the table costs more than the element path saves.
inline constexpr std::size_t kByteLookupFrom = 1024;

// The level's loop over a ByteTableOf<T>, where it has one: shuffles into 8-bit targets, gathers
// into wider ones (x86-64-v3).
template <class T>
constexpr auto make_byte_lookup_loops() {
  if constexpr (sizeof(T) == 1) {
    return TESSALINE_LEVEL_TABLE(byte_lookup);
  } else {
    return TESSALINE_LEVEL_TABLE(byte_lookup_wide<T>);
  }
}
template <class T>
inline constexpr auto byte_lookup_loops = make_byte_lookup_loops<T>();

template <class T>
auto byte_lookup_loop() {
  return byte_lookup_loops<T>.pick();
}

// Elements [0, n) by the table, up to the first whose value fails its rule, which is left
// untouched for the element rule to report; returns how many were converted. rule(x, y) as for
// convert_elements.
template <class S, class D, class Rule>
std::size_t convert_by_byte_lookup(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                   std::span<const MapEntry<S, D>> map, Rule rule) {
  static_assert(sizeof(S) == 1);
  using T = std::conditional_t<sizeof(D) == 1, std::uint8_t,
                               std::conditional_t<sizeof(D) == 2, std::uint16_t,
                                                  std::conditional_t<sizeof(D) == 4, std::uint32_t, std::uint64_t>>>;
  ByteTableOf<T> table;
  table.can_fail = false;
  for (unsigned v = 0; v < 256; ++v) {
    const S x = std::bit_cast<S>(static_cast<std::uint8_t>(v));
    D y{};
    bool fails = false;
    if (const MapEntry<S, D>* entry = find_entry(map, x)) {
      y = entry->target;
    } else {
      fails = rule(x, y).has_value();
    }
    table.result[v] = std::bit_cast<T>(y);
    table.fails[v] = fails ? 0xff : 0;
    table.can_fail |= fails;
  }
  std::size_t i = 0;
  if (const auto loop = byte_lookup_loop<T>()) i = loop(source.bytes(), target.bytes(), n, table).index;
  const std::byte* in = source.bytes();
  for (; i < n; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(in[i]);
    if (table.fails[v]) return i;
    target.store(i, std::bit_cast<D>(table.result[v]));
  }
  return n;
}

}  // namespace tessaline
