// The fast paths' clamp kernels, which every level has: the entry points of
// generic/fast_path_kernels.hpp (as element loops) and of avx/fast_path_kernels.hpp, declared
// beside them. Deliberately without include guard: kernels.hpp includes it inside each level's
// namespace.
// NotANumber at the first NaN (at the vector levels, of the first block holding one, which is left
// unwritten).
template <RoundingMode::Value Mode>
LoopEnd f32_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_clamp(const std::byte* source, std::byte* target, std::size_t n);
