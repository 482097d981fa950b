#pragma once
// A long scalar map on a 32- or 64-bit source, built once per call on the stack: the filter that
// the candidate loops sift a chunk with (levels/wide_filter.hpp), and an open-addressing table
// of the entries' indices that finds the entry of a candidate in constant expected time. The
// table holds each distinct key's first entry only, so the first matching entry wins; a NaN
// element matches the first NaN source, and a zero element either zero key.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "conversions/displaced_table.hpp"
#include "conversions/small_table.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "levels/map_chunk.hpp"
#include "levels/wide_filter.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

#include "levels/wide_filter_hash.hpp"

// Distinct keys whose source is no NaN that an index holds (NaN sources, any number of them,
// take no room); a map with more takes another road. Its table has twice as many slots, so that
// a lookup reads under two slots on average, hit or miss.
inline constexpr std::size_t kWideMapKeys = 1024;
static_assert(kWideMapSlots == 2 * kWideMapKeys);
// A slot holds an entry's index + 1 (0: empty) in 16 bits, so a map of more entries than this
// (duplicates or NaN sources included) takes another road too.
inline constexpr std::size_t kWideMapEntries = 0xffff;

// Every level's candidate loop for a WideFilter<S>.
template <class S>
inline constexpr LevelTable kWideCandidateLoops = TESSALINE_LEVEL_TABLE(wide_candidates<S>);

// Every level's loop that writes the targets of a run of hits (kernels.hpp), for T the target's bits.
template <class S, class T>
inline constexpr LevelTable kWideHitsLoops = TESSALINE_LEVEL_TABLE(wide_hits<S, T>);

template <class S, class D>
class WideMapIndex {
  static_assert(std::is_same_v<S, i32> || std::is_same_v<S, u32> || std::is_same_v<S, i64> || std::is_same_v<S, u64> ||
                std::is_same_v<S, f32> || std::is_same_v<S, f64>);
  using Key = std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>;
  // The target's bits, in an entry laid out as the map's (which the level loops read).
  using T = std::conditional_t<sizeof(D) == 1, std::uint8_t,
                               std::conditional_t<sizeof(D) == 2, std::uint16_t,
                                                  std::conditional_t<sizeof(D) == 4, std::uint32_t, std::uint64_t>>>;
  using LevelEntry = WideEntry<S, T>;
  using Entry = MapEntry<S, D>;
  static_assert(sizeof(LevelEntry) == sizeof(Entry) && offsetof(LevelEntry, target) == offsetof(Entry, target));

 public:
  using Filter = WideFilter<S>;

  WideMapIndex() = default;
  // The filter points into the index.
  WideMapIndex(const WideMapIndex&) = delete;
  WideMapIndex& operator=(const WideMapIndex&) = delete;

  // Builds from the map, in the caller's order. false when the map has more than kWideMapKeys
  // distinct keys that are no NaN, or more than kWideMapEntries entries; the index then finds
  // nothing and its filter means nothing. The map must outlive the index.
  bool build(std::span<const MapEntry<S, D>> map) {
    std::memset(filter_words_, 0, sizeof filter_words_);
    filter_.words = filter_words_;
    filter_.log2_bits = kWideFilterLog2Bits;
    filter_.marks_nan = false;
    filter_.keys = false;
    filter_.small = nullptr;
    std::memset(slots_, 0, sizeof slots_);
    entries_ = map.data();
    hits_ = kWideHitsLoops<S, T>.pick();
    has_small_ = false;
    has_displaced_ = false;
    nan_entry_ = nullptr;
    if (map.size() > kWideMapEntries) return false;
    std::size_t keys = 0;
    for (std::size_t e = 0; e < map.size(); ++e) {
      const S x = map[e].source;
      if (is_nan_value(x)) {
        if (nan_entry_ == nullptr) nan_entry_ = &map[e];
        filter_.marks_nan = true;
        continue;
      }
      const Key k = key_of(x);
      std::size_t s = slot_of(k);
      while (slots_[s] != 0 && key_of(entries_[slots_[s] - 1].source) != k) s = (s + 1) % kWideMapSlots;
      if (slots_[s] != 0) continue;  // an earlier entry's key: this one never wins
      if (keys == kWideMapKeys) return false;
      ++keys;
      slots_[s] = static_cast<std::uint16_t>(e + 1);
      filter_.keys = true;
      mark(x);
      if constexpr (std::is_floating_point_v<S>) {
        if (x == S{0}) mark(-x);  // the other zero, whose bits hash elsewhere
      }
    }
    return true;
  }

  const WideFilter<S>& filter() const { return filter_; }

  // The targets of the leading elements of the m at source that hit, written to target (which
  // must not coincide with source) while they hit, by the level's loop: how many were written
  // (m when all hit); none at or after an element that misses.
  std::size_t write_hits(const std::byte* source, std::byte* target, std::size_t m) const {
    return hits_(source, target, m, slots());
  }

  // The table as the level loops read it.
  WideSlots slots() const {
    const WideDisplacedTable* displaced = nullptr;
    if constexpr (kHasDisplaced) displaced = has_displaced_ ? &displaced_ : nullptr;
    return WideSlots{slots_, reinterpret_cast<const std::byte*>(entries_), has_small_ ? &small_ : nullptr, displaced};
  }

  // After build: the perfect hash of WideSlots::small for a map of up to kWideSmallKeys keys on a
  // 32-bit source into a target of up to 32 bits (small_table.hpp). Whether there is one.
  bool build_small_table() {
    has_small_ = false;
    has_displaced_ = false;
    filter_.small = nullptr;
    if constexpr (sizeof(S) == 4 && sizeof(T) <= 4) {
      std::uint32_t keys[kWideSmallKeys], targets[kWideSmallKeys];
      std::size_t count = 0;
      for (std::size_t s = 0; s < kWideMapSlots; ++s) {
        if (slots_[s] == 0) continue;
        if (count == kWideSmallKeys) return false;
        const MapEntry<S, D>& entry = entries_[slots_[s] - 1];
        keys[count] = key_of(entry.source);
        targets[count++] = std::bit_cast<T>(entry.target);
      }
      has_small_ = find_small_table(keys, targets, count, small_);
      if (has_small_) filter_.small = &small_;
    }
    return has_small_;
  }

  // After build, without a small table: the perfect hash of WideSlots::displaced for a map of up
  // to kWideDisplacedKeys keys on a 32-bit source into a target of up to 32 bits
  // (displaced_table.hpp). Whether there is one.
  bool build_displaced_table() {
    has_displaced_ = false;
    if constexpr (kHasDisplaced) {
      if (has_small_) return false;
      std::uint64_t packed[kWideDisplacedKeys];
      std::size_t count = 0;
      for (std::size_t s = 0; s < kWideMapSlots; ++s) {
        if (slots_[s] == 0) continue;
        if (count == kWideDisplacedKeys) return false;
        const MapEntry<S, D>& entry = entries_[slots_[s] - 1];
        packed[count++] = key_of(entry.source) | std::uint64_t{std::bit_cast<T>(entry.target)} << 32;
      }
      has_displaced_ = find_displaced_table(packed, count, displaced_);
    }
    return has_displaced_;
  }

  // Exactly the entry find_entry(map, x) returns, or nullptr.
  const MapEntry<S, D>* find(S x) const {
    if constexpr (std::is_floating_point_v<S>) {
      // A NaN, told by its bits above the infinity's (the sign shifted out) rather than by a
      // float compare, so that the whole lookup stays in the integer unit.
      constexpr Key kInfinity = std::bit_cast<Key>(std::numeric_limits<S>::infinity());
      if (static_cast<Key>(std::bit_cast<Key>(x) << 1) > static_cast<Key>(kInfinity << 1)) return nan_entry_;
    }
    const Key k = key_of(x);
    for (std::size_t s = slot_of(k);; s = (s + 1) % kWideMapSlots) {
      const std::uint16_t slot = slots_[s];
      if (slot == 0) return nullptr;
      const MapEntry<S, D>* entry = entries_ + (slot - 1);
      if (key_of(entry->source) == k) return entry;
    }
  }

 private:
  // The bits of a source that is no NaN, with -0 taken to +0: equal exactly when the sources are.
  static Key key_of(S x) {
    const Key k = std::bit_cast<Key>(x);
    if constexpr (std::is_floating_point_v<S>) {
      return static_cast<Key>(k << 1) == 0 ? Key{0} : k;
    } else {
      return k;
    }
  }

  // The table's hash of a key: the top bits of the filter's product, which the level loops
  // compute for eight lanes at once.
  static std::size_t slot_of(Key k) { return wide_slot_hash(k); }

  void mark(S x) {
    const std::uint32_t t = wide_filter_hash(x, kWideFilterLog2Bits);
    filter_words_[t / 32] |= 0x80000000u >> (t % 32);
  }

  WideFilter<S> filter_;
  std::uint32_t filter_words_[kWideFilterWords];
  std::uint16_t slots_[kWideMapSlots + 1];  // the last never filled (WideSlots)
  const MapEntry<S, D>* entries_ = nullptr;
  std::size_t (*hits_)(const std::byte*, std::byte*, std::size_t, const WideSlots&) = nullptr;
  WideSmallTable small_;
  // Only where the level loops have one: no room taken for the others.
  struct NoTable {};
  static constexpr bool kHasDisplaced = sizeof(S) == 4 && sizeof(T) <= 4;
  [[no_unique_address]] std::conditional_t<kHasDisplaced, WideDisplacedTable, NoTable> displaced_;
  bool has_small_ = false;
  bool has_displaced_ = false;
  const MapEntry<S, D>* nan_entry_ = nullptr;
};

// The index's structures on the stack: the filter (4 KiB), the table (4 KiB), the small table
// (260 bytes) and three pointers; on a 32-bit source into a target of up to 32 bits the displaced
// table besides (4,232 bytes), which with what its building takes for the while (2 KiB of keys,
// under 800 bytes in its search) stays within 16 KiB.
static_assert(sizeof(WideMapIndex<f64, f64>) <= 8 * 1024 + 384);
static_assert(sizeof(WideMapIndex<i32, i64>) <= 8 * 1024 + 384);
static_assert(sizeof(WideMapIndex<i32, u8>) <= 13 * 1024);
static_assert(sizeof(WideMapIndex<f32, f32>) <= 13 * 1024);

}  // namespace tessaline
