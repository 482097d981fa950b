#pragma once
// The scalar map as the level loops take it: a short map in a small fixed-size record, so that a
// block loop compares a register of elements with each entry's source and blends the entries'
// targets into the block's converted values. Only data: every level compiles its own use of it
// (levels/map_blend.hpp), and portable code fills it (conversions/map_blocks.hpp).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "tessaline/element_types.hpp"

namespace tessaline {

// Maps with more entries whose source is no NaN keep the element path. The loops come in two
// sizes, for one such entry (the commonest map) and for up to kBlockMapEntries.
inline constexpr std::size_t kBlockMapEntries = 4;

// What the loops compare sources in: a float16 element is widened to binary32 (exactly, so two
// float16 values are equal exactly when their widenings are), every other type is itself.
template <class S>
using MapKey = std::conditional_t<std::is_same_v<S, f16>, float, S>;

// What the loops blend: the target's bits, so a NaN target keeps its payload whatever the
// instructions that move it.
template <class D>
using MapBits = std::conditional_t<std::is_same_v<D, f16>, std::uint16_t,
                                   std::conditional_t<std::is_same_v<D, f32>, std::uint32_t,
                                                      std::conditional_t<std::is_same_v<D, f64>, std::uint64_t, D>>>;

// The entries whose source is no NaN, in the caller's order and padded to kBlockMapEntries with
// copies of the first (which the first-wins order makes harmless), or, in a map of NaN sources
// only, with NaNs, which equal nothing. A NaN element matches only a NaN source and every other
// element only a source that is no NaN, so the first NaN entry stands apart and no order between
// it and the others matters.
template <class K, class T>
struct BlockMap {
  K sources[kBlockMapEntries];
  T targets[kBlockMapEntries];
  T nan_target;       // the target of the first NaN source
  bool has_nan;       // whether there is one (never for an integer source)
  std::size_t count;  // entries before the padding
};

template <class S, class D>
using BlockMapOf = BlockMap<MapKey<S>, MapBits<D>>;

// An 8-bit source's every value converted, for a map too long for BlockMap (T: the target's
// bits): result[v] for the value whose bits are v, and fails[v] all ones where that value fails
// its rule (and result[v] means nothing); can_fail: whether any does. fails follows result, so a
// 32-bit load of the last 16-bit result stays inside.
template <class T>
struct ByteTableOf {
  T result[256];
  std::uint8_t fails[256];
  bool can_fail;
};
using ByteTable = ByteTableOf<std::uint8_t>;

// A ByteTable of 8-bit results, as the few values at which it differs from a clamp of the
// source's bits, min(max(x, low) as signed bytes, high) as unsigned bytes (a copy, int8 clamped
// into uint8 or uint8 into int8): each such value is in the set of its high or low nibble, in one
// of `ways` slots, beside its result XOR the clamp's. An empty slot's key is 0 and its change 0,
// so whatever it matches keeps the clamp. Where the table fails (without an out-of-range mode,
// int8 into uint8 and uint8 into int8 fail exactly at the values with the top bit set), every
// value with the top bit set that does not fail is a key, and every other one fails. Beyond
// kByteExceptionWays the table's own lookup is faster (conversions/byte_lookup.hpp).
inline constexpr unsigned kByteExceptionWays = 6;
struct ByteExceptions {
  std::uint8_t key[kByteExceptionWays][16];
  std::uint8_t change[kByteExceptionWays][16];
  std::uint8_t low;     // the clamp's bounds, low as a signed byte
  std::uint8_t high;
  bool by_high_nibble;  // a value's set: its high nibble, else its low one
  bool top_bit_fails;   // a value with the top bit set fails unless it is a key
  unsigned ways;
};

}  // namespace tessaline
