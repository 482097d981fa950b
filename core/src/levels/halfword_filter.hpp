#pragma once
// The membership of the 65,536 values of a 16-bit source in a scalar map, as the level loops read
// it: one bit per value and the number of keys below each 32-bit word of bits, so that a key's
// rank (its place among the keys in the order of their bits) takes one popcount. Only data:
// portable code fills it (conversions/halfword_map_index.hpp).
#include <cstddef>
#include <cstdint>

namespace tessaline {

inline constexpr std::size_t kHalfwordWords = 65536 / 32;

struct HalfwordFilter {
  std::uint32_t bits[kHalfwordWords];  // bit v % 32 of word v / 32: the value with bits v is a key
  // Keys in the words before word j; two more entries, so that a 32-bit load of the last one
  // stays inside.
  std::uint16_t ranks[kHalfwordWords + 2];
  // float16: every NaN is looked up as the one NaN 0x7e00, and -0 as +0 (canonical_half).
  bool half;
};

// The value a float16 element is looked up as: any NaN matches every NaN, -0 matches +0.
constexpr std::uint16_t canonical_half(std::uint16_t v) {
  if ((v & 0x7fffu) > 0x7c00u) return 0x7e00u;
  return v == 0x8000u ? std::uint16_t{0} : v;
}

}  // namespace tessaline
