// The hash of wide_filter.hpp for one element, written once for the portable code that fills a
// WideFilter and for every level that reads one. Deliberately without include guard: it is
// included inside each level's namespace (by wide_filter_loops.hpp) and inside the portable one
// (by conversions/wide_map_index.hpp), so that no level's copy is shared with portable callers.

// The element's bit position t in the filter (below 2^kWideFilterLog2Bits).
template <class S>
inline std::uint32_t wide_filter_hash(S x) {
  std::uint32_t f;
  if constexpr (sizeof(S) == 4) {
    __builtin_memcpy(&f, &x, 4);
  } else {
    std::uint64_t k;
    __builtin_memcpy(&k, &x, 8);
    f = static_cast<std::uint32_t>(k >> 32) * kWideFoldMultiplier + static_cast<std::uint32_t>(k);
  }
  return (f * kWideHashMultiplier) >> (32 - kWideFilterLog2Bits);
}

// Whether x's bit is set; a NaN element also when the filter marks NaNs.
template <class S>
inline bool wide_filter_marks(const WideFilter<S>& filter, S x) {
  const std::uint32_t t = wide_filter_hash(x);
  const bool set = ((filter.words[t / 32] << (t % 32)) >> 31) != 0;
  if constexpr (std::is_floating_point_v<S>) {
    return set || (filter.marks_nan && x != x);
  } else {
    return set;
  }
}
