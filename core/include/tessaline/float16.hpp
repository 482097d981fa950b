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

// binary64 -> binary16 in one rounding, to nearest with ties to even: 65520 - 2^-10 and
// 65519.999 give 65504, where a detour through binary32 would first reach the midpoint 65520
// and then become an infinity. A NaN comes out as the binary32 detour gives it: quiet, with its
// sign and the top ten bits of its payload. Software only: F16C has no binary64 form.
float16 f64_to_f16(double d);

// The two bodies, callable directly so tests can compare them. The F16C forms may only be
// called when cpu_features().f16c is true.
float f16_to_f32_soft(float16 h);
float16 f32_to_f16_soft(float f);
float f16_to_f32_f16c(float16 h);
float16 f32_to_f16_f16c(float f);

}  // namespace tessaline
