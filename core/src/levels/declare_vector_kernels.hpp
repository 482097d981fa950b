// The fast paths' kernels that only the vector levels have. Deliberately without include guard:
// kernels.hpp includes it inside the avx and avx2 namespaces.

// NotANumber or OutOfRange at the first failing element of the first failing block; the block
// is left unwritten.
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_check(const std::byte* source, std::byte* target, std::size_t n);
// Writes every element; with Check, OutOfRange at the first finite element that became an
// infinity.
template <bool Check>
LoopEnd f64_to_f32_nearest(const std::byte* source, std::byte* target, std::size_t n);
