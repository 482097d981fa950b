// The loops of a 32- or 64-bit source's map index, which every level that has them defines in its
// own unit (generic/wide_filter.cpp, avx2/wide_filter.cpp, on wide_filter_loops.hpp).
// Deliberately without include guard: kernels.hpp includes it inside each of those levels'
// namespaces.

// The candidates of a chunk of a 32- or 64-bit source for a long map (wide_filter.hpp): every
// element the filter marks, for m <= kMapChunk.
template <class S>
void wide_candidates(const std::byte* source, std::size_t m, const WideFilter<S>& filter, std::uint64_t* masks);
// The targets of the leading elements of a run that hit its table (WideSlots), written while they
// hit: how many were written, m when every one hits, else the first that misses or is a NaN. T:
// the target's bits; a target that coincides with the source is not allowed.
template <class S, class T>
std::size_t wide_hits(const std::byte* source, std::byte* target, std::size_t m, const WideSlots& table);
