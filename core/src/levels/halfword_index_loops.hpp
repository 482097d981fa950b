// The loops of a 16-bit source's map index, in plain C++. Deliberately without include guard:
// each level's unit includes it inside its own namespace (see level_unit.hpp).
#if !defined(TESSALINE_HALFWORD_INDEX_LOOPS)
#define TESSALINE_HALFWORD_INDEX_LOOPS

#include "levels/level_prelude.hpp"

// Whether the value with bits v (canonical for a float16 source) is a key.
inline bool halfword_is_key(const HalfwordIndex& filter, std::uint16_t v) {
  // Word v >> 5 holds the bit of v at position v & 31; for v = 100 that is bit 4 of word 3.
  return (filter.bits[v >> 5] >> (v & 31u)) & 1u;
}

// Every element of the chunk whose value is a key, one word of 64 elements at a time.
template <bool Half>
void halfword_candidates_plain(const std::byte* source, std::size_t m, const HalfwordIndex& filter,
                               std::uint64_t* masks) {
  // Every one of the kMapChunkWords words is written, even past m. For a word whose begin is at or
  // past m, end comes out as m, the inner loop is empty, and the mask is 0.
  for (std::size_t w = 0; w < kMapChunkWords; ++w) {
    std::uint64_t word = 0;
    const std::size_t begin = 64 * w, end = begin + 64 < m ? begin + 64 : m;
    for (std::size_t i = begin; i < end; ++i) {
      std::uint16_t v = load_element<std::uint16_t>(source, i);
      // Canonicalising first makes every NaN and -0 find the key they match, which is 0x7e00 or
      // +0.
      if constexpr (Half) v = canonical_half(v);
      // The key bit goes to the element's place within its 64-element word.
      word |= static_cast<std::uint64_t>(halfword_is_key(filter, v)) << (i - begin);
    }
    masks[w] = word;
  }
}

// For each marked element, the key's rank is ranks[v >> 5] plus the keys below v in its own word.
// For example, with ranks[3] = 7 and two keys below bit 4 of word 3, v = 100 takes targets[9].
template <class T>
void halfword_patch_body(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter,
                         const T* targets, const std::uint64_t* masks) {
  const bool half = filter.half;
  // The loop stops at the first word that starts at or past m, so masks beyond the chunk are never
  // read.
  for (std::size_t w = 0; w < kMapChunkWords && 64 * w < m; ++w) {
    std::uint64_t bits = masks[w];
    // This drops the bits past element m in the last, partial word. Here m - 64w is under 64, so
    // the shift is defined; with m = 100 and w = 1, 36 bits are kept.
    if (64 * w + 64 > m) bits &= (std::uint64_t{1} << (m - 64 * w)) - 1;
    // Clearing the lowest set bit on each pass visits the marked elements in ascending order, with
    // ctz giving each one's offset.
    for (; bits != 0; bits &= bits - 1) {
      const std::size_t i = 64 * w + static_cast<std::size_t>(__builtin_ctzll(bits));
      std::uint16_t v = load_element<std::uint16_t>(source, i);
      if (half) v = canonical_half(v);
      const std::uint32_t word = filter.bits[v >> 5];
      // These are the key bits for lower values in the same word; since v & 31 < 32, the shift is
      // defined.
      const std::uint32_t below = word & ((std::uint32_t{1} << (v & 31u)) - 1);
      // Element i is loaded before its target is stored, so a target that coincides with the
      // source stays correct.
      store_element<T>(target, i, targets[filter.ranks[v >> 5] + __builtin_popcount(below)]);
    }
  }
}

// halfword_hits element by element, from element `begin` on.
template <class T>
std::size_t halfword_hits_from(const std::byte* source, std::byte* target, std::size_t begin, std::size_t m,
                               const HalfwordIndex& filter, const T* targets) {
  // Scanning starts at begin, and elements before it are left as they are.
  for (std::size_t i = begin; i < m; ++i) {
    std::uint16_t v = load_element<std::uint16_t>(source, i);
    if (filter.half) v = canonical_half(v);
    const std::uint32_t word = filter.bits[v >> 5];
    // The first non-key returns its index without being written, so it and every later element
    // keep their old target bytes.
    if (((word >> (v & 31u)) & 1u) == 0) return i;
    const std::uint32_t below = word & ((std::uint32_t{1} << (v & 31u)) - 1);
    store_element<T>(target, i, targets[filter.ranks[v >> 5] + __builtin_popcount(below)]);
  }
  return m;
}

// These are the four target widths of halfword_hits. The small-table parameter follows
// HalfwordSmallOf<T>: HalfwordSmallTable for 8- and 16-bit targets, WideSmallTable for 32- and
// 64-bit ones.
#define TESSALINE_HALFWORD_HITS_INSTANCES                                                                         \
  template std::size_t halfword_hits<std::uint8_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, \
                                                   const std::uint8_t*, const HalfwordSmallTable*, const HalfwordDisplacedTable*);               \
  template std::size_t halfword_hits<std::uint16_t>(const std::byte*, std::byte*, std::size_t,                     \
                                                    const HalfwordIndex&, const std::uint16_t*,                  \
                                                    const HalfwordSmallTable*, const HalfwordDisplacedTable*);                                   \
  template std::size_t halfword_hits<std::uint32_t>(const std::byte*, std::byte*, std::size_t,                     \
                                                    const HalfwordIndex&, const std::uint32_t*,                  \
                                                    const WideSmallTable*, const HalfwordDisplacedTable*);                                       \
  template std::size_t halfword_hits<std::uint64_t>(const std::byte*, std::byte*, std::size_t,                     \
                                                    const HalfwordIndex&, const std::uint64_t*,                  \
                                                    const WideSmallTable*, const HalfwordDisplacedTable*);

// This defines halfword_patch as a call to halfword_patch_body and instantiates it for the four
// target widths. Each unit that expands it gets its own copy inside its own namespace.
#define TESSALINE_HALFWORD_PATCH_INSTANCES                                                                 \
  template <class T>                                                                                        \
  void halfword_patch(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter, \
                      const T* targets, const std::uint64_t* masks) {                                       \
    halfword_patch_body(source, target, m, filter, targets, masks);                                         \
  }                                                                                                         \
  template void halfword_patch<std::uint8_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, \
                                             const std::uint8_t*, const std::uint64_t*);                   \
  template void halfword_patch<std::uint16_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, \
                                              const std::uint16_t*, const std::uint64_t*);                 \
  template void halfword_patch<std::uint32_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, \
                                              const std::uint32_t*, const std::uint64_t*);                 \
  template void halfword_patch<std::uint64_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, \
                                              const std::uint64_t*, const std::uint64_t*);

#endif  // TESSALINE_HALFWORD_INDEX_LOOPS
