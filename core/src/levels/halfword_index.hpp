#pragma once
// The membership of the 65,536 values of a 16-bit source in a scalar map, as the level loops read
// it: one bit per value and the number of keys below each 32-bit word of bits, so that a key's
// rank (its place among the keys in the order of their bits) takes one popcount. Only data:
// portable code fills it (conversions/halfword_map_index.hpp).
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "levels/wide_filter.hpp"

namespace tessaline {

inline constexpr std::size_t kHalfwordWords = 65536 / 32;

struct HalfwordSmallTable;

struct HalfwordIndex {
  std::uint32_t bits[kHalfwordWords];  // bit v % 32 of word v / 32: the value with bits v is a key
  // Keys in the words before word j; two more entries, so that a 32-bit load of the last one
  // stays inside.
  std::uint16_t ranks[kHalfwordWords + 2];
  // float16: every NaN is looked up as the one NaN 0x7e00, and -0 as +0 (canonical_half).
  bool half;
  // The index's byte-shuffled small table, or nullptr: where there is one, the x86-64-v3
  // candidate loop tests its keys in registers, with no load per element.
  const HalfwordSmallTable* small;
};

// Besides, for a map of up to kHalfwordSmallKeys keys into an 8- or 16-bit target, a perfect hash
// that the x86-64-v3 hits loop looks up by byte shuffles, sixteen elements in 16-bit lanes at a
// time: the value v (canonical for a float16 source) can only be the key of slot
// uint16(v * multiplier) >> (16 - kHalfwordSmallLog2Slots), whose bytes are key_low and key_high
// at the slot, and its winning target's bytes target_low and target_high there (target_high 0
// for an 8-bit target). A slot no key takes holds a key that hashes elsewhere.
inline constexpr std::size_t kHalfwordSmallKeys = 16;
inline constexpr unsigned kHalfwordSmallLog2Slots = 5;
inline constexpr std::size_t kHalfwordSmallSlots = std::size_t{1} << kHalfwordSmallLog2Slots;

struct HalfwordSmallTable {
  std::uint8_t key_low[kHalfwordSmallSlots];
  std::uint8_t key_high[kHalfwordSmallSlots];
  std::uint8_t target_low[kHalfwordSmallSlots];
  std::uint8_t target_high[kHalfwordSmallSlots];
  std::uint16_t multiplier;
};

// The small table of the hits loop into a target of T's bits: the byte-shuffled one for 8- and
// 16-bit targets, the one in 32-bit lanes (levels/wide_filter.hpp) for wider ones.
template <class T>
using HalfwordSmallOf = std::conditional_t<sizeof(T) <= 2, HalfwordSmallTable, WideSmallTable>;

// And for a map of kHalfwordSmallKeys + 1 to kWideDisplacedKeys keys into an 8- or 16-bit target,
// a perfect hash by hash and displace (conversions/displaced_table.hpp) in 16-bit products, which
// the x86-64-v3 hits loop computes sixteen lanes at a time, then reads by one load per
// element. The value v (canonical for a float16 source) is mixed to x = v ^ (v >> 8), a bijection
// that brings the high byte into the low one (float16 keys such as small integers end in many
// zero bits, which a multiply alone keeps at the bottom); x falls in bucket
// uint16(x * bucket_multiplier) >> 11, whose own multiplier sends it to the one slot
// uint16(x * multipliers[bucket]) >> shift it can hold, whose record is v | target << 16 (the
// winning target's bits). A slot no key takes holds a key whose slot is elsewhere. 2,116 bytes.
struct HalfwordDisplacedTable {
  static constexpr unsigned kHashBits = 16;  // the products' width
  std::uint16_t multipliers[kWideDisplacedBuckets];
  std::uint16_t bucket_multiplier;
  std::uint16_t shift;
  std::uint32_t records[kWideDisplacedMaxSlots];  // the first 2^(16 - shift) used
};

// The value a float16 element is looked up as: any NaN matches every NaN, -0 matches +0.
constexpr std::uint16_t canonical_half(std::uint16_t v) {
  if ((v & 0x7fffu) > 0x7c00u) return 0x7e00u;
  return v == 0x8000u ? std::uint16_t{0} : v;
}

}  // namespace tessaline
