// The entry points of float_to_int_loops.hpp, declared beside the body that defines them.
// Deliberately without include guard: kernels.hpp includes it inside the namespace of each level
// that compiles the body.

// Float to integer, empty map: whole blocks of kFloatIntBlock while every element converts plainly;
// Left at the first block holding an element for the element rule (a NaN; under Check a value
// outside D; under Wrap an infinity or a value beyond the block arithmetic's exact reach), or at
// the last, partial block.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t n);
// The same with a short scalar map (block_map.hpp): a lane the map takes gets the entry's target
// and never makes a block leave. Entries: 1 or kBlockMapEntries, at least map.count.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd float_to_int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
