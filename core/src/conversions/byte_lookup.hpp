#pragma once
// A scalar map too long for the block loops (or a family without them), on an 8-bit integer
// source: such a source has only 256 values, so each value's result is worked out once per call
// by the element rule (the map first, then the conversion's own rule) into a table on the stack
// (256 targets and 256 flags), and every element is looked up in it. The map's order is kept, so
// the first matching entry still wins. An 8-bit target whose table differs from a plain clamp at
// few values takes those values alone (byte_exceptions_of).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// The level's loop over a ByteTableOf<T>, where it has one: shuffles into 8-bit targets, a load
// per element into wider ones (x86-64-v3).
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

inline constexpr auto byte_exceptions_loops = TESSALINE_LEVEL_TABLE(byte_exceptions);

// The clamps' results for every value, as ByteExceptions' low and high give them.
struct ByteClamp {
  std::uint8_t low, high;
  std::uint8_t result[256];
};
constexpr ByteClamp byte_clamp(std::uint8_t low, std::uint8_t high) {
  ByteClamp c{low, high, {}};
  for (unsigned v = 0; v < 256; ++v) {
    const bool below = static_cast<int>(v ^ 0x80) < static_cast<int>(low ^ 0x80u);  // as signed bytes
    const unsigned raised = below ? low : v;
    c.result[v] = static_cast<std::uint8_t>(raised > high ? high : raised);
  }
  return c;
}
// A copy, int8 -> uint8 and uint8 -> int8.
inline constexpr ByteClamp kByteClamps[] = {byte_clamp(0x80, 0xff), byte_clamp(0x00, 0xff), byte_clamp(0x80, 0x7f)};

// The table of 8-bit results as a ByteExceptions, where its failing values have the top bit set
// and the values that differ from the nearest of its clamps (and, where it fails, those with the
// top bit set that do not) fit kByteExceptionWays ways in the sets of their high or low nibbles
// (whichever needs fewer). The lookup by shuffles costs about the same whatever the table; the
// exceptions' cost grows with their ways. Measured on x86-64-v3 (a Xeon whose shuffles issue on
// two ports), in reference cycles per 32 elements of a 10^7-element run: the copy 5.7, 1 way 5.9,
// 2 6.1, 3 6.8, 4 8.1, 5 9.5, 6 10.6, 7 11.9, 8 13.1, the shuffles 12.9. On a Zen 3 core, with each
// count of ways its own unrolled loop, in times a copy: 1 way 1.3, 2 1.5, 3 1.7-1.9, 4 2.0-2.3,
// 5 2.4-2.9, 6 2.8-3.6, 7 and more (the shuffles) 3.0-3.6.
inline bool byte_exceptions_of(const ByteTable& table, ByteExceptions& out) {
  for (unsigned v = 0; v < 128; ++v)
    if (table.fails[v]) return false;
  const auto is_key = [&table](unsigned v, const ByteClamp& c) {
    if (table.fails[v]) return false;
    return table.result[v] != c.result[v] || (table.can_fail && v >= 128);
  };
  const ByteClamp* best = nullptr;
  unsigned fewest = 257;
  for (const ByteClamp& c : kByteClamps) {
    unsigned keys = 0;
    for (unsigned v = 0; v < 256; ++v) keys += is_key(v, c);
    if (keys < fewest) {
      fewest = keys;
      best = &c;
    }
  }
  if (fewest > 16 * kByteExceptionWays) return false;
  unsigned by_low[16] = {};
  unsigned by_high[16] = {};
  for (unsigned v = 0; v < 256; ++v) {
    const unsigned key = is_key(v, *best);
    by_low[v & 15] += key;
    by_high[v >> 4] += key;
  }
  unsigned low_ways = 0;
  unsigned high_ways = 0;
  for (unsigned s = 0; s < 16; ++s) {
    low_ways = by_low[s] > low_ways ? by_low[s] : low_ways;
    high_ways = by_high[s] > high_ways ? by_high[s] : high_ways;
  }
  out.by_high_nibble = high_ways < low_ways;
  out.ways = out.by_high_nibble ? high_ways : low_ways;
  if (out.ways > kByteExceptionWays) return false;
  out.low = best->low;
  out.high = best->high;
  out.top_bit_fails = table.can_fail;
  std::memset(out.key, 0, sizeof out.key[0] * out.ways);
  std::memset(out.change, 0, sizeof out.change[0] * out.ways);
  unsigned used[16] = {};
  for (unsigned v = 0; v < 256; ++v) {
    if (!is_key(v, *best)) continue;
    const unsigned set = out.by_high_nibble ? v >> 4 : v & 15;
    const unsigned way = used[set]++;
    out.key[way][set] = static_cast<std::uint8_t>(v);
    out.change[way][set] = static_cast<std::uint8_t>(table.result[v] ^ best->result[v]);
  }
  return true;
}

// Elements [0, n) by the table, up to the first whose value fails its rule, which is left
// untouched for the element rule to report; returns how many were converted. rule(x, y) as for
// convert_elements.
template <class S, class D, class Rule>
std::size_t convert_by_byte_lookup(SourceRun<S> source, TargetRun<D> target, std::size_t n,
                                   std::span<const MapEntry<S, D>> map, Rule rule) {
  static_assert(sizeof(S) == 1 && std::is_integral_v<S>);
  using T = std::conditional_t<sizeof(D) == 1, std::uint8_t,
                               std::conditional_t<sizeof(D) == 2, std::uint16_t,
                                                  std::conditional_t<sizeof(D) == 4, std::uint32_t, std::uint64_t>>>;
  // Every value by the rule, then the entries written over it from the last to the first, so that
  // the first of equal sources stays: one pass over the map instead of a scan of it per value (an
  // 8-bit integer source equals a key exactly when their bits do).
  ByteTableOf<T> table;
  for (unsigned v = 0; v < 256; ++v) {
    D y{};
    const bool fails = rule(std::bit_cast<S>(static_cast<std::uint8_t>(v)), y).has_value();
    table.result[v] = std::bit_cast<T>(y);
    table.fails[v] = fails ? 0xff : 0;
  }
  for (auto entry = map.rbegin(); entry != map.rend(); ++entry) {
    const auto v = std::bit_cast<std::uint8_t>(entry->source);
    table.result[v] = std::bit_cast<T>(entry->target);
    table.fails[v] = 0;
  }
  table.can_fail = false;
  for (unsigned v = 0; v < 256; ++v) table.can_fail |= table.fails[v] != 0;
  std::size_t i = 0;
  bool looked_up = false;
  if constexpr (sizeof(T) == 1) {
    ByteExceptions exceptions;
    if (const auto loop = byte_exceptions_loops.pick(); loop != nullptr && byte_exceptions_of(table, exceptions)) {
      i = loop(source.bytes(), target.bytes(), n, exceptions).index;
      looked_up = true;
    }
  }
  if (!looked_up) {
    if (const auto loop = byte_lookup_loop<T>()) i = loop(source.bytes(), target.bytes(), n, table).index;
  }
  const std::byte* in = source.bytes();
  for (; i < n; ++i) {
    const std::uint8_t v = static_cast<std::uint8_t>(in[i]);
    if (table.fails[v]) return i;
    target.store(i, std::bit_cast<D>(table.result[v]));
  }
  return n;
}

}  // namespace tessaline
