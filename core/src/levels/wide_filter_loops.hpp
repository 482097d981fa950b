// What every level's candidate loops (wide_filter.hpp) share, compiled into each level's
// namespace. Deliberately without #pragma once: each level's unit includes it inside its own
// namespace (see level_unit.hpp).
#if !defined(TESSALINE_WIDE_FILTER_LOOPS)
#define TESSALINE_WIDE_FILTER_LOOPS

#include "levels/level_prelude.hpp"
#include "levels/wide_filter_hash.hpp"

// Asks for the bytes kAheadBytes past the block at `offset` even where they lie past the chunk:
// those are the next chunk's, which its driver sifts next, and without them each chunk's first
// lines wait on memory (a prefetch never faults; at the run's end a few requests are wasted).
inline void prefetch_past(const std::byte* chunk, std::size_t offset, std::size_t block_bytes) {
  const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(chunk) + offset + kAheadBytes;
  for (std::size_t k = 0; k < block_bytes; k += 64) __builtin_prefetch(reinterpret_cast<const void*>(ahead + k));
}

// The candidate bits of elements [begin, end), end - begin <= 64, element by element: bit
// i - begin for element i. Four elements' bits are put together before they join the word, so
// that the word's chain of dependent steps is one step per four elements.
template <class S>
inline std::uint64_t wide_candidate_bits(const std::byte* source, std::size_t begin, std::size_t end,
                                         const WideFilter<S>& filter) {
  auto bit = [&](std::size_t i) -> std::uint64_t { return wide_filter_marks(filter, load_element<S>(source, i)); };
  std::uint64_t word = 0;
  std::size_t i = begin;
  for (; i + 4 <= end; i += 4) word |= ((bit(i) | bit(i + 1) << 1) | (bit(i + 2) << 2 | bit(i + 3) << 3)) << (i - begin);
  for (; i < end; ++i) word |= bit(i) << (i - begin);
  return word;
}

// The bits of a source that is no NaN as the table keys it: -0 as +0.
template <class S>
inline auto wide_key(S x) {
  using Key = std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>;
  Key k;
  __builtin_memcpy(&k, &x, sizeof k);
  if constexpr (std::is_floating_point_v<S>) {
    return static_cast<Key>(k << 1) == 0 ? Key{0} : k;
  } else {
    return k;
  }
}

// The winning entry of key k, from its home slot on: its bytes in the map, or nullptr.
template <class S, class T, class Key>
inline const std::byte* wide_entry_of(const WideSlots& table, Key k) {
  for (std::uint32_t s = wide_slot_hash(k);; s = (s + 1) % kWideMapSlots) {
    const std::uint16_t slot = table.slots[s];
    if (slot == 0) return nullptr;
    const std::byte* entry = table.entries + (slot - 1u) * sizeof(WideEntry<S, T>);
    S source;
    __builtin_memcpy(&source, entry, sizeof source);
    if (wide_key(source) == k) return entry;
  }
}

// wide_hits element by element, from element `begin` on.
template <class S, class T>
std::size_t wide_hits_from(const std::byte* source, std::byte* target, std::size_t begin, std::size_t m,
                           const WideSlots& table) {
  for (std::size_t i = begin; i < m; ++i) {
    const S x = load_element<S>(source, i);
    if constexpr (std::is_floating_point_v<S>) {
      if (x != x) return i;
    }
    const std::byte* entry = wide_entry_of<S, T>(table, wide_key(x));
    if (entry == nullptr) return i;
    T t;
    using Entry = WideEntry<S, T>;
    __builtin_memcpy(&t, entry + offsetof(Entry, target), sizeof t);
    store_element<T>(target, i, t);
  }
  return m;
}

#define TESSALINE_WIDE_HITS_INSTANCE(S)                                                                       \
  template std::size_t wide_hits<S, std::uint8_t>(const std::byte*, std::byte*, std::size_t, const WideSlots&);  \
  template std::size_t wide_hits<S, std::uint16_t>(const std::byte*, std::byte*, std::size_t, const WideSlots&); \
  template std::size_t wide_hits<S, std::uint32_t>(const std::byte*, std::byte*, std::size_t, const WideSlots&); \
  template std::size_t wide_hits<S, std::uint64_t>(const std::byte*, std::byte*, std::size_t, const WideSlots&);

#define TESSALINE_WIDE_CANDIDATE_INSTANCE(S) \
  template void wide_candidates<S>(const std::byte*, std::size_t, const WideFilter<S>&, std::uint64_t*); \
  TESSALINE_WIDE_HITS_INSTANCE(S)
#define TESSALINE_WIDE_CANDIDATE_INSTANCES     \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(i32)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(u32)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(i64)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(u64)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(f32)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(f64)

#endif  // TESSALINE_WIDE_FILTER_LOOPS
