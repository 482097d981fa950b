#pragma once
// A long scalar map on a 32- or 64-bit source as the candidate loops take it: a bitmap with one
// bit set per key, at a multiplicative hash of the key's bits, so that one chunk of a run is
// sifted in a cost per element that does not grow with the map. An element whose bit is clear
// hits no key; one whose bit is set may (the exact lookup is conversions/wide_map_index.hpp).
// Only data: every level compiles its own reading of it (levels/wide_filter_loops.hpp and the
// x86-64-v3 unit), and portable code fills it.
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "levels/map_chunk.hpp"

namespace tessaline {

// The size of the filter of the index on the stack: 2^15 bits (4 KiB, which stays in L1 beside a
// chunk), so that 256 keys set under 1% of it and a sparse run's false candidates stay under 1%.
// The index sized to the map (conversions/wide_large_index.hpp) has a filter of its own size, up
// to 2^kWideFilterMaxLog2Bits bits.
inline constexpr unsigned kWideFilterLog2Bits = 15;
inline constexpr unsigned kWideFilterMaxLog2Bits = 28;
inline constexpr std::size_t kWideFilterWords = (std::size_t{1} << kWideFilterLog2Bits) / 32;

// The hash of a key's bits k, in 32-bit arithmetic that the vector units have for eight lanes:
// t = (f * kWideHashMultiplier) >> (32 - log2_bits), where f is k for a 32-bit source
// and hi * kWideFoldMultiplier + lo for a 64-bit one (its halves). Integer keys that differ in
// their low bits and float keys that differ in their high bits both spread.
inline constexpr std::uint32_t kWideHashMultiplier = 0x9e3779b1u;
inline constexpr std::uint32_t kWideFoldMultiplier = 0x85ebca77u;

// For a map of up to kWideSmallKeys keys on a 32-bit source into a target of up to 32 bits, a
// perfect hash that the x86-64-v3 loops look up in registers: the key k (-0 as +0) can
// only be keys[(k * multiplier) >> (32 - kWideSmallLog2Slots)], whose winning target's bits are at
// the same place; a slot no key takes holds a key that hashes elsewhere.
inline constexpr std::size_t kWideSmallKeys = 16;
inline constexpr unsigned kWideSmallLog2Slots = 5;
inline constexpr std::size_t kWideSmallSlots = std::size_t{1} << kWideSmallLog2Slots;

struct WideSmallTable {
  std::uint32_t multiplier;
  std::uint32_t keys[kWideSmallSlots];
  std::uint32_t targets[kWideSmallSlots];
};

// 2^log2_bits bits, in words that the filter's index owns. Bit 31 - t % 32 of words[t / 32] is set
// for the hash t of every key whose source is no NaN
// (both zeros' for a zero key: the bits are the element's own, unfolded), so that the word
// shifted left by t % 32 holds the element's bit in its sign. A NaN key sets marks_nan instead,
// which makes every NaN element a candidate whatever its payload. Where the index has a small
// table (a 32-bit source), `small` points to it and the candidates are its keys exactly instead
// of the elements whose bits are set, at every level alike; the x86-64-v3 loop compares them in
// registers, without a load per element. keys: whether any key is no NaN (without one, as for
// {nan: 0}, no bit is set and the NaNs are the only candidates, which the x86-64-v3 loop tests
// alone).
template <class S>
struct WideFilter {
  static_assert(sizeof(S) == 4 || sizeof(S) == 8);
  const std::uint32_t* words;
  unsigned log2_bits;
  bool marks_nan;
  bool keys;
  const WideSmallTable* small;
};

// The open-addressing table of the keys (conversions/wide_map_index.hpp) as the loops that write
// the hits read it: 2^kWideMapLog2Slots slots, each 0 (empty) or the index + 1 of the winning
// entry of its key in the map, whose entries are laid out as MapEntry<S, T> with T the target's
// bits. A key k (the bits of a source that is no NaN, -0 taken to +0) lives at the first slot from
// wide_slot_hash(k) on, in steps of one, whose entry's key is k, before the first empty slot.
inline constexpr unsigned kWideMapLog2Slots = 11;
inline constexpr std::size_t kWideMapSlots = std::size_t{1} << kWideMapLog2Slots;

template <class S, class T>
struct WideEntry {
  S source;
  T target;
};

// And for a map of more keys, up to kWideDisplacedKeys, on a 32-bit source into a target of up to
// 32 bits, a perfect hash by hash and displace that the x86-64-v3 loop looks up eight lanes at a
// time. The key k (-0 as +0) is mixed to x = k ^ (k >> 16), a bijection that brings the high bits
// into the low ones (float keys such as j + 0.5 end in many zero bits, which a multiply alone
// keeps at the bottom); x falls in bucket (x * bucket_multiplier) >> 27, whose own multiplier
// sends it to the one slot (x * multipliers[bucket]) >> shift it can hold, where its winning
// target's bits are too. A slot no key takes holds a key whose slot is elsewhere. 2^(32 - shift)
// slots, at least twice the keys.
inline constexpr std::size_t kWideDisplacedKeys = 256;
inline constexpr unsigned kWideDisplacedLog2Buckets = 5;
inline constexpr std::size_t kWideDisplacedBuckets = std::size_t{1} << kWideDisplacedLog2Buckets;
inline constexpr unsigned kWideDisplacedMaxLog2Slots = 9;
inline constexpr std::size_t kWideDisplacedMaxSlots = std::size_t{1} << kWideDisplacedMaxLog2Slots;

struct WideDisplacedTable {
  static constexpr unsigned kHashBits = 32;  // the products' width
  std::uint32_t multipliers[kWideDisplacedBuckets];
  std::uint32_t bucket_multiplier;
  std::uint32_t shift;
  std::uint32_t keys[kWideDisplacedMaxSlots];  // the first 2^(32 - shift) used
  std::uint32_t targets[kWideDisplacedMaxSlots];
};

struct WideSlots {
  const std::uint16_t* slots;  // kWideMapSlots + 1: the last, always 0, so that a 32-bit read of any slot stays inside
  const std::byte* entries;
  const WideSmallTable* small;          // or nullptr
  const WideDisplacedTable* displaced;  // or nullptr; never both
};

}  // namespace tessaline
