// The float16 loops, which the portable level has in software and the f16c level by instruction,
// with the same bits. Deliberately without include guard: kernels.hpp includes it inside both
// namespaces. The exact widenings, and float32 -> float16 to nearest, ties to even; the _check
// form stops (Left) at the first block of eight holding a finite element that becomes an
// infinity, the other stores the infinity.
LoopEnd f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n);
