// The dispatching float16 conversions, which prefer F16C when the processor has it. Loops pick
// their form once per run instead (float16.hpp, float16_f16c.hpp).
#include "tessaline/float16.hpp"

#include "levels.hpp"

namespace tessaline {

float f16_to_f32(float16 h) { return cpu_has_f16c() ? f16_to_f32_f16c(h) : f16_to_f32_soft(h); }

float16 f32_to_f16(float f) { return cpu_has_f16c() ? f32_to_f16_f16c(f) : f32_to_f16_soft(f); }

}  // namespace tessaline
