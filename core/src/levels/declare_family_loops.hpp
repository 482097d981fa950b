// The loops of every family that the portable and the x86-64-v3 level both have. Deliberately
// without include guard: kernels.hpp includes it inside each of those levels' namespaces.

// Integer to integer under Clamp and Wrap: never stop before n.
template <class S, class D>
LoopEnd int_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D>
LoopEnd int_wrap(const std::byte* source, std::byte* target, std::size_t n);
// Without an out-of-range mode: whole blocks while no element is outside D; Left at the first
// block that holds one.
template <class S, class D>
LoopEnd int_checked(const std::byte* source, std::byte* target, std::size_t n);
// Float to integer, empty map: whole blocks of kFloatIntBlock while every element converts plainly;
// Left at the first block holding an element for the element rule (a NaN; under Check a value
// outside D; under Wrap an infinity or a value beyond the block arithmetic's exact reach), or at
// the last, partial block.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t n);
// Integer to float32 or float64 under a mode other than nearest-even, empty map: whole blocks of
// kFloatTargetBlock; Left at the last, partial block.
template <class S, class D, RoundingMode::Value Mode>
LoopEnd int_to_float_blocks(const std::byte* source, std::byte* target, std::size_t n);
// float64 to float32 under a mode other than nearest-even, empty map, Check or Clamp: whole blocks
// of kFloatTargetBlock; Left at the first block holding, under Check, a finite element that
// becomes an infinity, or at the last, partial block.
template <RoundingMode::Value Mode, RangeRule Rule>
LoopEnd f64_to_f32_blocks(const std::byte* source, std::byte* target, std::size_t n);
// The direct widenings: every value of S is a value of D.
template <class S, class D>
LoopEnd widen(const std::byte* source, std::byte* target, std::size_t n);

// The same with a short scalar map (block_map.hpp): a lane the map takes gets the entry's target
// and never makes a block leave. Left, besides where the loops above stop, at the last partial
// block (int_mapped and widen_mapped under every rule). Entries: 1 or kBlockMapEntries, at least
// map.count.
template <class S, class D, RangeRule Rule, std::size_t Entries>
LoopEnd int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd float_to_int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
template <class S, class D, std::size_t Entries>
LoopEnd widen_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
// float64 -> float32 to nearest (Rule Check or Clamp): whole blocks; Left at the last partial
// block and, under Check, at the first block holding a finite element that became an infinity
// and that the map does not take.
template <RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_nearest_mapped(const std::byte* source, std::byte* target, std::size_t n,
                                  const BlockMapOf<f64, f32>& map);
// Integer to float32 or float64 under every mode, and float64 to float32 (Rule Check or Clamp)
// under a mode other than nearest-even: as int_to_float_blocks and f64_to_f32_blocks, and Left at
// the last partial block.
template <class S, class D, RoundingMode::Value Mode, std::size_t Entries>
LoopEnd int_to_float_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
template <RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<f64, f32>& map);
