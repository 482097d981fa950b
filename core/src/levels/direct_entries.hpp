// The entry points of direct_loops.hpp, declared beside the body that defines them. Deliberately
// without include guard: kernels.hpp includes it inside the namespace of each level that compiles
// the body.

// The direct widenings: every value of S is a value of D.
template <class S, class D>
LoopEnd widen(const std::byte* source, std::byte* target, std::size_t n);
// The same with a short scalar map (block_map.hpp; identities included): a lane the map takes
// gets the entry's target. Left at the last partial block. Entries: 1 or kBlockMapEntries, at
// least map.count.
template <class S, class D, std::size_t Entries>
LoopEnd widen_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
