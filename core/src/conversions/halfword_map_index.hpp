#pragma once
// The exact index of a scalar map on a 16-bit source (int16, uint16, float16): a bit for each of
// the 65,536 source values and, for each key, the map entry that wins for it, found in constant
// time by the key's rank (the keys below it: a count per 32-bit word of bits and one popcount).
// Built once per call on the stack: 8 KiB of bits, 4 KiB of counts and 2 bytes per key.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>

#include "levels/halfword_filter.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// The most distinct keys the index holds (a float16 map's NaN sources count as one key, its two
// zeros as one); a map with more takes another road. With its 12 KiB of bits and counts the
// index stays within 16 KiB of stack.
inline constexpr std::size_t kHalfwordMapKeys = 2000;

template <class S, class D>
class HalfwordMapIndex {
  static_assert(sizeof(S) == 2);

 public:
  using Filter = HalfwordFilter;

  // false when the map has more than kHalfwordMapKeys distinct keys, or more entries than a slot
  // can number.
  bool build(std::span<const MapEntry<S, D>> map) {
    if (map.size() > 0xffff) return false;
    entries_ = map.data();
    std::memset(filter_.bits, 0, sizeof filter_.bits);
    filter_.half = std::is_same_v<S, f16>;
    std::size_t keys = 0;
    for (const MapEntry<S, D>& entry : map) {
      const std::uint16_t v = value_of(entry.source);
      std::uint32_t& word = filter_.bits[v >> 5];
      const std::uint32_t bit = std::uint32_t{1} << (v & 31u);
      if (word & bit) continue;
      if (++keys > kHalfwordMapKeys) return false;
      word |= bit;
    }
    std::uint16_t below = 0;
    for (std::size_t j = 0; j < kHalfwordWords; ++j) {
      filter_.ranks[j] = below;
      if (filter_.bits[j] != 0) below = static_cast<std::uint16_t>(below + std::popcount(filter_.bits[j]));
    }
    filter_.ranks[kHalfwordWords] = filter_.ranks[kHalfwordWords + 1] = below;
    // The first entry of each key wins: a later one finds its slot taken.
    constexpr std::uint16_t kFree = 0xffff;
    for (std::size_t k = 0; k < keys; ++k) slots_[k] = kFree;
    for (std::size_t e = 0; e < map.size(); ++e) {
      std::uint16_t& slot = slots_[rank(value_of(map[e].source))];
      if (slot == kFree) slot = static_cast<std::uint16_t>(e);
    }
    return true;
  }

  const Filter& filter() const { return filter_; }

  // The entry find_entry(map, x) gives, or nullptr.
  const MapEntry<S, D>* find(S x) const {
    const std::uint16_t v = value_of(x);
    const std::uint32_t bit = std::uint32_t{1} << (v & 31u);
    if ((filter_.bits[v >> 5] & bit) == 0) return nullptr;
    return entries_ + slots_[rank(v)];
  }

 private:
  static std::uint16_t value_of(S x) {
    if constexpr (std::is_same_v<S, f16>) {
      return canonical_half(x.bits);
    } else {
      return std::bit_cast<std::uint16_t>(x);
    }
  }

  // The keys below v, for a v that is one.
  std::size_t rank(std::uint16_t v) const {
    const std::uint32_t below = filter_.bits[v >> 5] & ((std::uint32_t{1} << (v & 31u)) - 1);
    return filter_.ranks[v >> 5] + static_cast<std::size_t>(std::popcount(below));
  }

  HalfwordFilter filter_;
  std::uint16_t slots_[kHalfwordMapKeys];
  const MapEntry<S, D>* entries_ = nullptr;
};

}  // namespace tessaline
