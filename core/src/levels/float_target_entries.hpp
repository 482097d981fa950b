// The entry points of float_target_loops.hpp, declared beside the body that defines them.
// Deliberately without include guard: kernels.hpp includes it inside the namespace of each level
// that compiles the body.

// Integer to float32 or float64 under a mode other than nearest-even, empty map: whole blocks of
// kFloatTargetBlock; Left at the last, partial block.
template <class S, class D, RoundingMode::Value Mode>
LoopEnd int_to_float_blocks(const std::byte* source, std::byte* target, std::size_t n);
// float64 to float32 under a mode other than nearest-even, empty map, Check or Clamp: whole blocks
// of kFloatTargetBlock; Left at the first block holding, under Check, a finite element that
// becomes an infinity, or at the last, partial block.
template <RoundingMode::Value Mode, RangeRule Rule>
LoopEnd f64_to_f32_blocks(const std::byte* source, std::byte* target, std::size_t n);
// With a short scalar map (block_map.hpp; Entries: 1 or kBlockMapEntries, at least map.count):
// integer to float32 or float64 under every mode, and float64 to float32 (Rule Check or Clamp)
// under a mode other than nearest-even: as int_to_float_blocks and f64_to_f32_blocks, a lane the
// map takes getting the entry's target, and Left at the last partial block.
template <class S, class D, RoundingMode::Value Mode, std::size_t Entries>
LoopEnd int_to_float_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
template <RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<f64, f32>& map);
