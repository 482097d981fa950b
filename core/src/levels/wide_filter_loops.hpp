// What every level's candidate loops (wide_filter.hpp) share, compiled into each level's
// namespace. Deliberately without include guard: each level's unit includes it inside its own
// namespace, after level_prelude.hpp.
#include "levels/wide_filter_hash.hpp"

// The candidate bits of elements [begin, end), end - begin <= 64, element by element: bit
// i - begin for element i.
template <class S>
inline std::uint64_t wide_candidate_bits(const std::byte* source, std::size_t begin, std::size_t end,
                                         const WideFilter<S>& filter) {
  std::uint64_t word = 0;
  for (std::size_t i = begin; i < end; ++i)
    word |= std::uint64_t{wide_filter_marks(filter, load_element<S>(source, i))} << (i - begin);
  return word;
}

#define TESSALINE_WIDE_CANDIDATE_INSTANCE(S) \
  template void wide_candidates<S>(const std::byte*, std::size_t, const WideFilter<S>&, std::uint64_t*);
#define TESSALINE_WIDE_CANDIDATE_INSTANCES     \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(i32)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(u32)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(i64)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(u64)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(f32)       \
  TESSALINE_WIDE_CANDIDATE_INSTANCE(f64)
