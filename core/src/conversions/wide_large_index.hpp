#pragma once
// A scalar map on a 32- or 64-bit source with more keys or entries than the index on the stack
// holds (wide_map_index.hpp): the same two structures, a filter that sifts a chunk and an
// open-addressing table of the winning entries, sized to the map and laid out in memory the
// caller lends for the call (map_workspace.hpp). Any number of distinct keys and of entries,
// duplicates included; the first matching entry wins, a NaN element matches the first NaN
// source, and a zero element either zero key. Run in chunks by map_index_road.hpp, its filter
// sifted by the level loops of the index on the stack.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "conversions/wide_map_index.hpp"
#include "levels/map_chunk.hpp"
#include "levels/wide_filter.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {

// A slot of the table: a key's bits beside the index + 1 of its winning entry (0: empty), so that
// a lookup reads one slot, not a slot and then an entry of the map.
template <class Key>
struct WideLargeSlot {
  Key key;
  std::uint32_t entry;
};

// The sizes of the structures for a map of `entries` entries: a table of at least four times as
// many slots (a lookup mostly reads one, and its branches mostly go one way: with twice as many,
// dense int32 -> int32 with 2,000 keys took 2.5 times as long) and a filter
// of at least 16 bits per entry (a sparse run's false candidates about 6% at the most keys), both
// powers of two; the filter at least 4 KiB and at most 32 MiB (past 2^24 entries, fewer bits
// each).
struct WideLargeSizes {
  unsigned log2_slots;
  unsigned log2_bits;

  static constexpr WideLargeSizes for_entries(std::size_t entries) {
    const unsigned slots = static_cast<unsigned>(std::bit_width(entries | 1));  // 2^slots > entries
    unsigned bits = slots + 4;
    bits = bits < kWideFilterLog2Bits ? kWideFilterLog2Bits : bits > kWideFilterMaxLog2Bits ? kWideFilterMaxLog2Bits : bits;
    return {slots + 2, bits};
  }

  template <class Key>
  constexpr std::size_t bytes() const {
    return (sizeof(WideLargeSlot<Key>) << log2_slots) + (std::size_t{1} << log2_bits) / 8 + 64;
  }
};

// The table's hash, whose top bits give a key's home slot: one multiply of the key's bits, the
// high half folded into the low one first, so that float keys that differ only in their high bits
// (1.0, 2.0, 4.0, ...) spread as well as integers that differ in their low ones. (The filter takes
// the 32-bit hash of the index on the stack, levels/wide_filter.hpp, which the level loops
// compute eight lanes at a time.)
inline std::uint64_t wide_large_hash(std::uint64_t k) { return (k ^ (k >> 32)) * 0x9e3779b97f4a7c15u; }

// The bits of a source that is no NaN, with -0 taken to +0: equal exactly when the sources are.
template <class S>
auto wide_large_key(S x) {
  using Key = std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>;
  const Key k = std::bit_cast<Key>(x);
  if constexpr (std::is_floating_point_v<S>) {
    return static_cast<Key>(k << 1) == 0 ? Key{0} : k;
  } else {
    return k;
  }
}

template <class S, class D>
class WideLargeIndex {
  static_assert(sizeof(S) == 4 || sizeof(S) == 8);
  using Key = std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>;

 public:
  using Filter = WideFilter<S>;

  // The bytes build needs for a map of `entries` entries.
  static constexpr std::size_t bytes_for(std::size_t entries) {
    return WideLargeSizes::for_entries(entries).template bytes<Key>();
  }

  WideLargeIndex() = default;
  WideLargeIndex(const WideLargeIndex&) = delete;
  WideLargeIndex& operator=(const WideLargeIndex&) = delete;

  // Builds from the map, in the caller's order, in `memory` (at least bytes_for(map.size()), at
  // any address). The map must outlive the index.
  void build(std::span<std::byte> memory, std::span<const MapEntry<S, D>> map) {
    const WideLargeSizes sizes = WideLargeSizes::for_entries(map.size());
    auto* base = reinterpret_cast<std::byte*>((reinterpret_cast<std::uintptr_t>(memory.data()) + 63) & ~std::uintptr_t{63});
    slots_ = reinterpret_cast<Slot*>(base);
    auto* words = reinterpret_cast<std::uint32_t*>(base + (sizeof(Slot) << sizes.log2_slots));
    slot_shift_ = 64 - sizes.log2_slots;
    slot_mask_ = (std::size_t{1} << sizes.log2_slots) - 1;
    std::memset(static_cast<void*>(slots_), 0, sizeof(Slot) << sizes.log2_slots);
    std::memset(words, 0, (std::size_t{1} << sizes.log2_bits) / 8);
    filter_ = {words, sizes.log2_bits, false, false, nullptr};
    entries_ = map.data();
    nan_entry_ = nullptr;
    for (std::size_t e = 0; e < map.size(); ++e) {
      const S x = map[e].source;
      if (is_nan_value(x)) {
        if (nan_entry_ == nullptr) nan_entry_ = &map[e];
        filter_.marks_nan = true;
        continue;
      }
      const Key k = key_of(x);
      const std::uint64_t h = wide_large_hash(k);
      std::size_t s = h >> slot_shift_;
      while (slots_[s].entry != 0 && slots_[s].key != k) s = (s + 1) & slot_mask_;
      if (slots_[s].entry != 0) continue;  // an earlier entry's key: this one never wins
      slots_[s] = {k, static_cast<std::uint32_t>(e + 1)};
      filter_.keys = true;
      mark(words, x);
      if constexpr (std::is_floating_point_v<S>) {
        if (x == S{0}) mark(words, -x);  // the other zero, whose bits hash elsewhere
      }
    }
  }

  const WideFilter<S>& filter() const { return filter_; }

  // Exactly the entry find_entry(map, x) returns, or nullptr.
  const MapEntry<S, D>* find(S x) const {
    if (is_nan_value(x)) return nan_entry_;
    const Key k = key_of(x);
    for (std::size_t s = wide_large_hash(k) >> slot_shift_;; s = (s + 1) & slot_mask_) {
      const Slot slot = slots_[s];
      if (slot.key == k && slot.entry != 0) return entries_ + (slot.entry - 1);
      if (slot.entry == 0) return nullptr;
    }
  }

  // The targets of the leading elements of the m at source that hit, written to target (which
  // must not coincide with source) while they hit: how many were written (m when all hit). The
  // chunked road hands it the words whose every element is a candidate, so that a run that mostly
  // hits takes one lookup per element and no block conversion.
  // The slot of each element kAhead elements on is asked for before it is needed: a table past the
  // caches would otherwise make every lookup wait on memory in turn.
  std::size_t write_hits(const std::byte* source, std::byte* target, std::size_t m) const {
    constexpr std::size_t kAhead = 16;
    const bool ahead = slot_mask_ >= (std::size_t{1} << 15);  // past 256 KiB of slots
    for (std::size_t i = 0; i < m; ++i) {
      if (ahead && i + kAhead < m) {
        S next;
        std::memcpy(&next, source + (i + kAhead) * sizeof(S), sizeof(S));
        __builtin_prefetch(slots_ + (wide_large_hash(key_of(next)) >> slot_shift_));
      }
      S x;
      std::memcpy(&x, source + i * sizeof(S), sizeof(S));
      const MapEntry<S, D>* entry = find(x);
      if (entry == nullptr) return i;
      std::memcpy(target + i * sizeof(D), &entry->target, sizeof(D));
    }
    return m;
  }

  static Key key_of(S x) { return wide_large_key(x); }

 private:
  void mark(std::uint32_t* words, S x) const {
    const std::uint32_t t = wide_filter_hash(x, filter_.log2_bits);
    words[t / 32] |= 0x80000000u >> (t % 32);
  }

  WideFilter<S> filter_{};
  using Slot = WideLargeSlot<Key>;
  Slot* slots_ = nullptr;
  unsigned slot_shift_ = 64;
  std::size_t slot_mask_ = 0;
  const MapEntry<S, D>* entries_ = nullptr;
  const MapEntry<S, D>* nan_entry_ = nullptr;
};

}  // namespace tessaline
