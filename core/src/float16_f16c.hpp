#pragma once
// The F16C conversions inline, for loops in units compiled with F16C enabled (the avx2 units,
// built for x86-64-v3). Such a loop runs only when cpu_has_f16c() is true.
#include <immintrin.h>

#include "tessaline/element_types.hpp"

#ifndef __F16C__
#error "float16_f16c.hpp is for units compiled with F16C enabled"
#endif

namespace tessaline::f16c {

inline float widen(float16 h) { return _cvtsh_ss(h.bits); }

// The rounding is given in the instruction, so MXCSR's rounding field plays no part.
inline float16 narrow(float f) { return {static_cast<std::uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT))}; }

}  // namespace tessaline::f16c
