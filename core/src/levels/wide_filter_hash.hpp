// The hash of wide_filter.hpp for one element, written once for the portable code that fills a
// WideFilter and for every level that reads one. Deliberately without #pragma once: it is
// included inside each level's namespace (by wide_filter_loops.hpp) and inside the portable one
// (by conversions/wide_map_index.hpp), so that no level's copy is shared with portable callers.
#if !defined(TESSALINE_WIDE_FILTER_HASH)
#define TESSALINE_WIDE_FILTER_HASH

// The product whose top bits both hashes take, of the bits of x.
template <class S>
inline std::uint32_t wide_hash_product(S x) {
  std::uint32_t f;
  if constexpr (sizeof(S) == 4) {
    __builtin_memcpy(&f, &x, 4);
  } else {
    std::uint64_t k;
    __builtin_memcpy(&k, &x, 8);
    f = static_cast<std::uint32_t>(k >> 32) * kWideFoldMultiplier + static_cast<std::uint32_t>(k);
  }
  return f * kWideHashMultiplier;
}

// The element's bit position t in a filter of 2^log2_bits bits.
template <class S>
inline std::uint32_t wide_filter_hash(S x, unsigned log2_bits) {
  return wide_hash_product(x) >> (32 - log2_bits);
}

// The home slot of the key of bits k (any type of the source's width), below kWideMapSlots: the
// same product's top bits, which the vector loops have at hand for eight lanes.
template <class K>
inline std::uint32_t wide_slot_hash(K k) {
  return wide_hash_product(k) >> (32 - kWideMapLog2Slots);
}

// Whether the small table holds x's key (its bits, -0 as +0): exactly whether x is a key, since a
// slot no key takes holds a key that hashes elsewhere, and a NaN's bits are no key.
template <class S>
inline bool wide_small_table_holds(const WideSmallTable& small, S x) {
  static_assert(sizeof(S) == 4);
  std::uint32_t k;
  __builtin_memcpy(&k, &x, 4);
  if constexpr (std::is_floating_point_v<S>) {
    if (static_cast<std::uint32_t>(k << 1) == 0) k = 0;
  }
  return small.keys[(k * small.multiplier) >> (32 - kWideSmallLog2Slots)] == k;
}

// Whether x's bit is set.
template <class S>
inline bool wide_filter_bit(const WideFilter<S>& filter, S x) {
  const std::uint32_t t = wide_filter_hash(x, filter.log2_bits);
  return ((filter.words[t / 32] << (t % 32)) >> 31) != 0;
}

// Whether x is a candidate: its bit set, or where the filter has a small table, the table holding
// it; a NaN element also when the filter marks NaNs.
template <class S>
inline bool wide_filter_marks(const WideFilter<S>& filter, S x) {
  bool set;
  if constexpr (sizeof(S) == 4) {
    set = filter.small != nullptr ? wide_small_table_holds(*filter.small, x) : wide_filter_bit(filter, x);
  } else {
    set = wide_filter_bit(filter, x);
  }
  if constexpr (std::is_floating_point_v<S>) {
    return set || (filter.marks_nan && x != x);
  } else {
    return set;
  }
}

#endif  // TESSALINE_WIDE_FILTER_HASH
