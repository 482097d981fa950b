#pragma once
// The perfect hash of a few 32-bit keys that the x86-64-v3 hits loops look up in registers
// (levels/wide_filter.hpp, WideSmallTable), and the candidate loops of a 32-bit source compare,
// found by trying multipliers.
#include <cstddef>
#include <cstdint>

#include "levels/wide_filter.hpp"

namespace tessaline {

// Multipliers tried before a map goes without the table: for 16 keys one in 44 sends no two keys
// to one slot, for 5 keys 7 in 10, so 256 tries miss one time in 400 at the most keys.
inline constexpr int kSmallTableTries = 256;

// When the search pays is the road's choice (map_road.hpp).

// Fills `table` with the count <= kWideSmallKeys distinct keys and their targets' bits; false when
// no multiplier tried sends them to distinct slots.
inline bool find_small_table(const std::uint32_t* keys, const std::uint32_t* targets, std::size_t count,
                             WideSmallTable& table) {
  if (count == 0 || count > kWideSmallKeys) return false;
  constexpr unsigned kShift = 32 - kWideSmallLog2Slots;
  std::uint32_t multiplier = kWideHashMultiplier;
  for (int attempt = 0; attempt < kSmallTableTries; ++attempt) {
    std::uint32_t taken = 0;
    std::size_t k = 0;
    for (; k < count; ++k) {
      const std::uint32_t bit = std::uint32_t{1} << ((keys[k] * multiplier) >> kShift);
      if (taken & bit) break;
      taken |= bit;
    }
    if (k == count) {
      table.multiplier = multiplier;
      for (std::size_t s = 0; s < kWideSmallSlots; ++s) {
        table.keys[s] = keys[0];  // a key that hashes elsewhere, for every slot no key takes
        table.targets[s] = 0;
      }
      for (k = 0; k < count; ++k) {
        const std::uint32_t s = (keys[k] * multiplier) >> kShift;
        table.keys[s] = keys[k];
        table.targets[s] = targets[k];
      }
      return true;
    }
    multiplier = (multiplier * 0x2c9277b5u + 0xac564b06u) | 1u;  // the next odd multiplier of an LCG
  }
  return false;
}

}  // namespace tessaline
