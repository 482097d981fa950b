// The entry points of int_to_int_loops.hpp, declared beside the body that defines them.
// Deliberately without include guard: kernels.hpp includes it inside the namespace of each level
// that compiles the body.

// Integer to integer under Clamp and Wrap: never stop before n.
template <class S, class D>
LoopEnd int_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D>
LoopEnd int_wrap(const std::byte* source, std::byte* target, std::size_t n);
// Without an out-of-range mode: whole blocks while no element is outside D; Left at the first
// block that holds one.
template <class S, class D>
LoopEnd int_checked(const std::byte* source, std::byte* target, std::size_t n);
// With a short scalar map (block_map.hpp): a lane the map takes gets the entry's target and never
// makes a block leave. Left, besides where int_checked stops, at the last partial block under
// every rule. Entries: 1 or kBlockMapEntries, at least map.count.
template <class S, class D, RangeRule Rule, std::size_t Entries>
LoopEnd int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
