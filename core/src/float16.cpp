// The out-of-line software binary16 conversions (their bodies are in float16_soft.hpp), bit for
// bit those of the F16C instructions, and the dispatching forms that prefer F16C when the
// processor has it.
#include "tessaline/float16.hpp"

#include "float16_soft.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline {

float f16_to_f32_soft(float16 h) { return half_soft::widen(h); }

float16 f32_to_f16_soft(float f) { return half_soft::narrow(f); }

float16 f64_to_f16(double d) { return half_soft::narrow_f64(d); }

float f16_to_f32(float16 h) { return cpu_features().f16c ? f16_to_f32_f16c(h) : f16_to_f32_soft(h); }

float16 f32_to_f16(float f) { return cpu_features().f16c ? f32_to_f16_f16c(f) : f32_to_f16_soft(f); }

}  // namespace tessaline
