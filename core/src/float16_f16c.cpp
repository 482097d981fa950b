// The out-of-line F16C bodies. This unit alone outside core/src/simd is compiled with -mf16c;
// nothing here may run unless cpu_features().f16c is true.
#include "float16_f16c.hpp"

#include "tessaline/float16.hpp"

namespace tessaline {

float f16_to_f32_f16c(float16 h) { return f16c::widen(h); }

float16 f32_to_f16_f16c(float f) { return f16c::narrow(f); }

}  // namespace tessaline
