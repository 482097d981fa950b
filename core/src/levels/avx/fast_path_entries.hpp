// The fast paths' kernels that only the vector levels have: the entry points of
// avx/fast_path_kernels.hpp besides the clamp kernels (levels/fast_path_entries.hpp), declared
// beside it. Deliberately without include guard: kernels.hpp includes it inside the namespace of
// each level that compiles the body.

// NotANumber or OutOfRange at the first failing element of the first failing block; the block
// is left unwritten.
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_check(const std::byte* source, std::byte* target, std::size_t n);
// Writes every element; with Check, OutOfRange at the first finite element that became an
// infinity.
template <bool Check>
LoopEnd f64_to_f32_nearest(const std::byte* source, std::byte* target, std::size_t n);
