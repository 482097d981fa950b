// The loops of a 16-bit source's map index, which every level that has them defines in its own
// unit (generic/halfword_index.cpp, avx2/halfword_index.cpp, on halfword_index_loops.hpp).
// Deliberately without include guard: kernels.hpp includes it inside each of those levels'
// namespaces.

// The elements of a chunk of m <= kMapChunk elements of a 16-bit source whose value is a key of
// the map (levels/halfword_index.hpp): exactly those.
void halfword_candidates(const std::byte* source, std::size_t m, const HalfwordIndex& filter, std::uint64_t* masks);
// The targets of the marked elements among the first m of a chunk (masks as the candidate loop
// gives them; every marked element a key): for the key of rank r, targets[r] (T: the target's
// bits). Each element is read before its target is written.
template <class T>
void halfword_patch(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter,
                    const T* targets, const std::uint64_t* masks);
// The targets of the leading elements of the m at source that are keys, written while they are
// (T, targets: as for halfword_patch; small, displaced: the keys' perfect hashes, or nullptr; at most
// one of them, displaced only for T of 8 and 16 bits): how many were
// written, m when every one is a key, else the first that is not. A target that coincides with the
// source is not allowed.
template <class T>
std::size_t halfword_hits(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter,
                          const T* targets, const HalfwordSmallOf<T>* small,
                          const HalfwordDisplacedTable* displaced);
