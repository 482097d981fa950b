#pragma once
// The exact index of a scalar map on a 16-bit source (int16, uint16, float16): a bit for each of
// the 65,536 source values and, for each key, the map entry that wins for it, found in constant
// time by the key's rank (the keys below it: a count per 32-bit word of bits and one popcount),
// with the entry's target by rank for the level loops. Built once per call on the stack: 8 KiB of
// bits, 4 KiB of counts and per key 2 bytes and the target's.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>

#include "conversions/displaced_table.hpp"
#include "conversions/small_table.hpp"
#include "levels/halfword_index.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// The most distinct keys the index holds for a target of `target_bytes` (a float16 map's NaN
// sources count as one key, its two zeros as one): 2 bytes of slot and the target's bits per key
// in 3,700 bytes, which with the 12 KiB of bits and counts and a small table of up to 260 bytes keeps
// the index within 16 KiB of stack (1,233 keys into 8-bit targets, 925 into 16-bit ones, 616 and
// 370 into 32- and 64-bit ones). A map with more takes another road. A map of up to 256 keys into
// an 8- or 16-bit target lays them out compactly in the same bytes, beside its displaced table.
constexpr std::size_t halfword_map_keys(std::size_t target_bytes) { return 3700 / (2 + target_bytes); }

// Every level's loops of the index: the candidates of a chunk, and the targets of its marked
// elements (T: the target's bits).
inline constexpr LevelTable kHalfwordCandidateLoops = TESSALINE_LEVEL_TABLE(halfword_candidates);
template <class T>
inline constexpr LevelTable kHalfwordPatchLoops = TESSALINE_LEVEL_TABLE(halfword_patch<T>);
template <class T>
inline constexpr LevelTable kHalfwordHitsLoops = TESSALINE_LEVEL_TABLE(halfword_hits<T>);

// Fills `table` with the count <= kHalfwordSmallKeys distinct 16-bit keys and their targets' bits
// (of 8 or 16 bits); false when no multiplier tried sends them to distinct slots. Odd 16-bit
// multipliers spread as small_table.hpp's 32-bit ones do: for 16 keys one in about 44 does.
inline bool find_halfword_small_table(const std::uint32_t* keys, const std::uint32_t* targets, std::size_t count,
                                      HalfwordSmallTable& table) {
  if (count == 0 || count > kHalfwordSmallKeys) return false;
  constexpr unsigned kShift = 16 - kHalfwordSmallLog2Slots;
  const auto slot = [](std::uint32_t key, std::uint32_t multiplier) {
    return static_cast<std::uint16_t>(key * multiplier) >> kShift;
  };
  std::uint32_t state = 0x9e3779b1u;  // an LCG, whose high bits give the multipliers
  for (int attempt = 0; attempt < kSmallTableTries; ++attempt) {
    const std::uint32_t multiplier = (state >> 16) | 1u;
    std::uint32_t taken = 0;
    std::size_t k = 0;
    for (; k < count; ++k) {
      const std::uint32_t bit = std::uint32_t{1} << slot(keys[k], multiplier);
      if (taken & bit) break;
      taken |= bit;
    }
    if (k == count) {
      table.multiplier = static_cast<std::uint16_t>(multiplier);
      for (std::size_t s = 0; s < kHalfwordSmallSlots; ++s) {
        // A key that hashes elsewhere, for every slot no key takes.
        table.key_low[s] = static_cast<std::uint8_t>(keys[0]);
        table.key_high[s] = static_cast<std::uint8_t>(keys[0] >> 8);
        table.target_low[s] = table.target_high[s] = 0;
      }
      for (k = 0; k < count; ++k) {
        const std::uint32_t s = slot(keys[k], multiplier);
        table.key_low[s] = static_cast<std::uint8_t>(keys[k]);
        table.key_high[s] = static_cast<std::uint8_t>(keys[k] >> 8);
        table.target_low[s] = static_cast<std::uint8_t>(targets[k]);
        table.target_high[s] = static_cast<std::uint8_t>(targets[k] >> 8);
      }
      return true;
    }
    state = state * 0x2c9277b5u + 0xac564b07u;
  }
  return false;
}

template <class S, class D>
class HalfwordMapIndex {
  static_assert(sizeof(S) == 2);

 public:
  // The target's bits as the level loops store them.
  using T = std::conditional_t<sizeof(D) == 1, std::uint8_t,
                               std::conditional_t<sizeof(D) == 2, std::uint16_t,
                                                  std::conditional_t<sizeof(D) == 4, std::uint32_t, std::uint64_t>>>;
  static constexpr std::size_t kKeys = halfword_map_keys(sizeof(D));

  using Filter = HalfwordIndex;
  // The candidate loops mark only hits.
  static constexpr bool kExact = true;

  HalfwordMapIndex() = default;
  // The filter points into the index.
  HalfwordMapIndex(const HalfwordMapIndex&) = delete;
  HalfwordMapIndex& operator=(const HalfwordMapIndex&) = delete;

  // false when the map has more than kKeys distinct keys, or more entries than a slot can number.
  bool build(std::span<const MapEntry<S, D>> map) {
    hits_ = kHalfwordHitsLoops<T>.pick();
    has_small_ = has_displaced_ = false;
    if (map.size() > 0xffff) return false;
    entries_ = map.data();
    std::memset(filter_.bits, 0, sizeof filter_.bits);
    filter_.half = std::is_same_v<S, f16>;
    filter_.small = nullptr;
    std::size_t keys = 0;
    for (const MapEntry<S, D>& entry : map) {
      const std::uint16_t v = value_of(entry.source);
      std::uint32_t& word = filter_.bits[v >> 5];
      const std::uint32_t bit = std::uint32_t{1} << (v & 31u);
      if (word & bit) continue;
      if (++keys > kKeys) return false;
      word |= bit;
    }
    std::uint16_t below = 0;
    for (std::size_t j = 0; j < kHalfwordWords; ++j) {
      filter_.ranks[j] = below;
      if (filter_.bits[j] != 0) below = static_cast<std::uint16_t>(below + std::popcount(filter_.bits[j]));
    }
    filter_.ranks[kHalfwordWords] = filter_.ranks[kHalfwordWords + 1] = below;
    // Few keys take the compact layout, which leaves room for a displaced table.
    compact_ = kHasDisplaced && keys <= kCompactKeys;
    if (compact_) {
      new (&area_.compact) Compact{};
    } else {
      new (&area_.full) Full{};
    }
    std::uint16_t* const slots = compact_ ? area_.compact.slots : area_.full.slots;
    T* const targets = compact_ ? area_.compact.targets : area_.full.targets;
    // The first entry of each key wins: a later one finds its slot taken.
    constexpr std::uint16_t kFree = 0xffff;
    for (std::size_t k = 0; k < keys; ++k) slots[k] = kFree;
    for (std::size_t e = 0; e < map.size(); ++e) {
      const std::size_t r = rank(value_of(map[e].source));
      if (slots[r] != kFree) continue;
      slots[r] = static_cast<std::uint16_t>(e);
      targets[r] = std::bit_cast<T>(map[e].target);
    }
    return true;
  }

  // The targets of the marked elements among the first m of the chunk at source and target, by
  // the level's loop.
  void write_marked(const std::byte* source, std::byte* target, std::size_t m, const std::uint64_t* masks) const {
    kHalfwordPatchLoops<T>.pick()(source, target, m, filter_, targets(), masks);
  }

  // The targets of the leading elements of the m at source that are keys, written to target
  // (which must not coincide with source) while they are, by the level's loop: how many were
  // written (m when all are keys); none at or after an element that is not.
  std::size_t write_hits(const std::byte* source, std::byte* target, std::size_t m) const {
    return hits_(source, target, m, filter_, targets(), small_table(), displaced_table());
  }

  // After build: the perfect hash of a map of up to 16 keys for the hits loop (byte-shuffled into
  // 8- and 16-bit targets, small_table.hpp's into 32-bit ones); the byte-shuffled one serves the
  // candidate loop too. Whether there is one.
  bool build_small_table() {
    has_small_ = false;
    filter_.small = nullptr;
    if constexpr (sizeof(T) <= 4) {
      std::uint32_t keys[kHalfwordSmallKeys], targets[kHalfwordSmallKeys];
      std::size_t count = 0;
      for (std::size_t j = 0; j < kHalfwordWords; ++j) {
        for (std::uint32_t bits = filter_.bits[j]; bits != 0; bits &= bits - 1) {
          if (count == kHalfwordSmallKeys) return false;
          keys[count] = static_cast<std::uint32_t>(32 * j) + static_cast<std::uint32_t>(__builtin_ctz(bits));
          targets[count] = this->targets()[count];  // ranks go in the order of the bits
          ++count;
        }
      }
      if constexpr (sizeof(T) <= 2) {
        has_small_ = find_halfword_small_table(keys, targets, count, small_);
        if (has_small_) filter_.small = &small_;
      } else {
        has_small_ = find_small_table(keys, targets, count, small_);
      }
    }
    return has_small_;
  }

  // After build, without a small table: the perfect hash of kHalfwordSmallKeys + 1 to
  // kWideDisplacedKeys keys into an 8- or 16-bit target (displaced_table.hpp), which only the
  // x86-64-v3 hits loop reads. Whether there is one.
  bool build_displaced_table() {
    has_displaced_ = false;
    if constexpr (kHasDisplaced) {
      if (!compact_ || has_small_) return false;
      std::uint32_t keys[kCompactKeys], targets[kCompactKeys];
      std::size_t count = 0;
      for (std::size_t j = 0; j < kHalfwordWords; ++j) {
        for (std::uint32_t bits = filter_.bits[j]; bits != 0; bits &= bits - 1) {
          keys[count] = static_cast<std::uint32_t>(32 * j) + static_cast<std::uint32_t>(__builtin_ctz(bits));
          targets[count] = area_.compact.targets[count];  // ranks go in the order of the bits
          ++count;
        }
      }
      has_displaced_ = count > kHalfwordSmallKeys &&
                       find_halfword_displaced_table(keys, targets, count, area_.compact.displaced);
    }
    return has_displaced_;
  }

  const Filter& filter() const { return filter_; }
  // The small table, or nullptr.
  const HalfwordSmallOf<T>* small_table() const { return has_small_ ? &small_ : nullptr; }
  // The displaced table, or nullptr.
  const HalfwordDisplacedTable* displaced_table() const {
    if constexpr (kHasDisplaced) {
      if (has_displaced_) return &area_.compact.displaced;
    }
    return nullptr;
  }
  // The winning entries' targets by their keys' rank, as the level loops read them.
  const T* targets() const { return compact_ ? area_.compact.targets : area_.full.targets; }

  // The entry find_entry(map, x) gives, or nullptr.
  const MapEntry<S, D>* find(S x) const {
    const std::uint16_t v = value_of(x);
    const std::uint32_t bit = std::uint32_t{1} << (v & 31u);
    if ((filter_.bits[v >> 5] & bit) == 0) return nullptr;
    return entries_ + (compact_ ? area_.compact.slots : area_.full.slots)[rank(v)];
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

  // The winning entries by rank and their targets (padded so that a 32-bit load of the last 8-
  // or 16-bit target stays inside): for kKeys keys, 3,700 to 3,708 bytes; for up to kCompactKeys
  // into an 8- or 16-bit target, 772 or 1,032 bytes, with the displaced table's 2,116 beside them
  // in the same area.
  static constexpr bool kHasDisplaced = sizeof(T) <= 2;
  static constexpr std::size_t kCompactKeys = kWideDisplacedKeys;
  struct Full {
    std::uint16_t slots[kKeys];
    T targets[kKeys + 4];
  };
  struct Compact {
    std::uint16_t slots[kCompactKeys];
    T targets[kCompactKeys + 4];
    HalfwordDisplacedTable displaced;
  };
  union Area {
    Full full;
    std::conditional_t<kHasDisplaced, Compact, Full> compact;
    Area() {}  // build lays out one member
  };
  static_assert(!kHasDisplaced || sizeof(Compact) <= sizeof(Full) + 16);

  HalfwordIndex filter_;
  Area area_;
  const MapEntry<S, D>* entries_ = nullptr;
  bool compact_ = false;
  bool has_displaced_ = false;
  using HitsLoop = std::size_t (*)(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, const T*,
                                   const HalfwordSmallOf<T>*, const HalfwordDisplacedTable*);
  HitsLoop hits_ = nullptr;
  HalfwordSmallOf<T> small_;
  bool has_small_ = false;
};

// The index on the stack, whatever the target, its small table included: within 16 KiB.
static_assert(sizeof(HalfwordMapIndex<f16, f64>) <= 16 * 1024);
static_assert(sizeof(HalfwordMapIndex<i16, u8>) <= 16 * 1024);
static_assert(sizeof(HalfwordMapIndex<u16, u16>) <= 16 * 1024);

}  // namespace tessaline
