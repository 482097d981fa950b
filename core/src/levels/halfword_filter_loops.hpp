// The candidate loop of a 16-bit source's map index, in plain C++. Deliberately without include
// guard: each level's unit includes it inside its own namespace (see level_unit.hpp), after
// level_prelude.hpp.

// Every element of the chunk whose value is a key: its bit in the filter, one word of 64
// elements at a time.
inline void halfword_candidates_plain(const std::byte* source, std::size_t m, const HalfwordFilter& filter,
                                      std::uint64_t* masks) {
  const bool half = filter.half;
  for (std::size_t w = 0; w < kMapChunkWords; ++w) {
    std::uint64_t word = 0;
    const std::size_t begin = 64 * w, end = begin + 64 < m ? begin + 64 : m;
    for (std::size_t i = begin; i < end; ++i) {
      std::uint16_t v = load_element<std::uint16_t>(source, i);
      if (half) v = canonical_half(v);
      word |= static_cast<std::uint64_t>((filter.bits[v >> 5] >> (v & 31u)) & 1u) << (i - begin);
    }
    masks[w] = word;
  }
}
