// The fast paths' kernels at the portable level: the three clamp kernels as element loops, for
// processors without AVX. (The range-checked and float64 -> float32 paths have no portable
// kernel; without AVX those runs take the element rule.) Deliberately without #pragma once: the
// unit generated for it (core/CMakeLists.txt) includes it inside the level's namespace.
#if !defined(TESSALINE_FAST_PATH_KERNELS)
#define TESSALINE_FAST_PATH_KERNELS

#include "levels/fast_path_elements.hpp"

template <RoundingMode::Value Mode>
LoopEnd f32_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  return fast_path_loop::convert_elements<f32, u8, RangeRule::Clamp, Mode>(source, target, 0, n);
}

template <RoundingMode::Value Mode>
LoopEnd f64_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  return fast_path_loop::convert_elements<f64, u8, RangeRule::Clamp, Mode>(source, target, 0, n);
}

template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  return fast_path_loop::convert_elements<f64, i32, RangeRule::Clamp, Mode>(source, target, 0, n);
}

// The instances of the level (inside its namespace).
#define TESSALINE_FAST_PATH_KERNEL_INSTANCES      \
  TESSALINE_FAST_PATH_INSTANCES(f32_to_u8_clamp)  \
  TESSALINE_FAST_PATH_INSTANCES(f64_to_u8_clamp)  \
  TESSALINE_FAST_PATH_INSTANCES(f64_to_i32_clamp)

#endif  // TESSALINE_FAST_PATH_KERNELS
