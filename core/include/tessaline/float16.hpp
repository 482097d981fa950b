#pragma once
// binary16 <-> binary32. Widening is exact. Narrowing rounds to nearest, ties to even:
// magnitudes from 65520 become infinities, small values become subnormals or signed zeros,
// and a NaN stays a quiet NaN with its sign and top payload bits. The F16C and the software
// bodies give identical bits for every input; the dispatching forms pick F16C when present.
#include <cstdint>

#include "tessaline/element_types.hpp"

namespace tessaline {

inline constexpr bool is_nan(float16 h) { return (h.bits & 0x7fffu) > 0x7c00u; }
inline constexpr bool is_inf(float16 h) { return (h.bits & 0x7fffu) == 0x7c00u; }
inline constexpr bool is_zero(float16 h) { return (h.bits & 0x7fffu) == 0; }

float f16_to_f32(float16 h);
float16 f32_to_f16(float f);

// The two bodies, callable directly so tests can compare them. The F16C forms may only be
// called when cpu_features().f16c is true.
float f16_to_f32_soft(float16 h);
float16 f32_to_f16_soft(float f);
float f16_to_f32_f16c(float16 h);
float16 f32_to_f16_f16c(float f);

}  // namespace tessaline
