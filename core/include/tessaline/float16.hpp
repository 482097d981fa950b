#pragma once
// What callers need of binary16 beyond its record: its two classes that the scalar map tests, and
// binary64 -> binary16 for a caller's own values (a scalar map's, say). The engine's conversions
// run on software bodies of their own, inlined into their loops, and on F16C where the processor
// has it; this rounds as they do, bit for bit.
#include "tessaline/element_types.hpp"

namespace tessaline {

inline constexpr bool is_nan(float16 h) { return (h.bits & 0x7fffu) > 0x7c00u; }
inline constexpr bool is_zero(float16 h) { return (h.bits & 0x7fffu) == 0; }

// binary64 -> binary16 in one rounding, to nearest with ties to even: 65520 - 2^-10 and
// 65519.999 give 65504, where a detour through binary32 would first reach the midpoint 65520
// and then become an infinity. A NaN comes out as that detour gives it: quiet, with its sign
// and the top ten bits of its payload.
float16 f64_to_f16(double d);

}  // namespace tessaline
