#pragma once
// The two ways an element loop converts float16, as types a loop takes as a template parameter:
// the choice is made once per call (with_float16_body), never per element. SoftHalf inlines the
// software bodies; F16cHalf calls the out-of-line F16C forms (units compiled for x86-64-v3 use the
// inline ones of float16_f16c.hpp instead).
#include "levels.hpp"
#include "tessaline/float16.hpp"

namespace tessaline {

struct SoftHalf {
  static float widen(float16 h) { return f16_to_f32_soft(h); }
  static float16 narrow(float f) { return f32_to_f16_soft(f); }
};

struct F16cHalf {
  static float widen(float16 h) { return f16_to_f32_f16c(h); }
  static float16 narrow(float f) { return f32_to_f16_f16c(f); }
};

// Calls fn(SoftHalf{}) or fn(F16cHalf{}), whichever the processor allows.
template <class Fn>
decltype(auto) with_float16_body(Fn&& fn) {
  if (cpu_has_f16c()) return fn(F16cHalf{});
  return fn(SoftHalf{});
}

}  // namespace tessaline
