// The F16C bodies. This unit alone is compiled with -mf16c; nothing here may run unless
// cpu_features().f16c is true.
#include <immintrin.h>

#include "tessaline/float16.hpp"

namespace tessaline {

float f16_to_f32_f16c(float16 h) { return _cvtsh_ss(h.bits); }

// The rounding is given in the instruction, so MXCSR's rounding field plays no part.
float16 f32_to_f16_f16c(float f) { return {static_cast<std::uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT))}; }

}  // namespace tessaline
