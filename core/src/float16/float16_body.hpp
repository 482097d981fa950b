#pragma once
// The two ways an element loop converts float16, as types a loop takes as a template parameter:
// the choice is made once per run (with_float16_body), never per element. SoftHalf inlines the
// software bodies; F16cHalf calls the F16C level's scalar forms.
#include <type_traits>

#include "float16/float16_soft.hpp"
#include "levels/kernels.hpp"
#include "levels/levels.hpp"

namespace tessaline {

struct SoftHalf {
  static float widen(float16 h) { return f16_to_f32_soft(h); }
  static float16 narrow(float f) { return f32_to_f16_soft(f); }
};

struct F16cHalf {
  static float widen(float16 h) { return f16c::widen(h); }
  static float16 narrow(float f) { return f16c::narrow(f); }
};

// A value of any float type as binary64, exactly; float16 through the loop's body.
template <class Half, FloatElement T>
double widen_to_f64(T x) {
  if constexpr (std::is_same_v<T, f16>) {
    return static_cast<double>(Half::widen(x));
  } else {
    return static_cast<double>(x);
  }
}

// Calls fn(SoftHalf{}) or fn(F16cHalf{}), whichever the level allows.
template <class Fn>
decltype(auto) with_float16_body(Fn&& fn) {
  if (cpu_has_f16c()) return fn(F16cHalf{});
  return fn(SoftHalf{});
}

}  // namespace tessaline
