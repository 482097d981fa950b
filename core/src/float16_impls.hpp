#pragma once
// CastFloat<float16>: every arithmetic operation widens to binary32 (exact), operates there and
// rounds back to float16 once, to nearest with ties to even. Tests and comparisons work on the
// bit pattern directly, which is exact and needs no conversion.
#include <cmath>
#include <cstdint>

#include "cast_float.hpp"
#include "tessaline/float16.hpp"

namespace tessaline {

template <>
struct CastFloat<f16> {
  // The inline software bodies, bit for bit those of F16C: a loop over elements then makes no
  // feature test per element.
  static float widen(f16 h) { return f16_to_f32_soft(h); }
  static f16 narrow(float f) { return f32_to_f16_soft(f); }

  static bool is_nan(f16 h) { return tessaline::is_nan(h); }
  static bool is_inf(f16 h) { return tessaline::is_inf(h); }

  // IEEE a < b: false when either is a NaN; -0 and +0 are equal.
  static bool less(f16 a, f16 b) {
    if (is_nan(a) || is_nan(b)) return false;
    return order_key(a) < order_key(b);
  }

  static f16 add(f16 a, f16 b) { return narrow(widen(a) + widen(b)); }
  static f16 sub(f16 a, f16 b) { return narrow(widen(a) - widen(b)); }
  static double to_f64(f16 h) { return static_cast<double>(widen(h)); }

  // Through binary32, each step nearest with ties to even: 32767 becomes 32768, and 65535 and
  // every wider limit become an infinity.
  template <IntegerElement I>
  static f16 from_int(I v) {
    return narrow(static_cast<float>(v));
  }

  template <RoundingMode::Value Mode>
  static f16 round(f16 x) {
    return narrow(cast_float_detail::round_binary<float, Mode>(widen(x)));
  }
  static f16 round_with_mode(f16 x, RoundingMode mode) {
    return narrow(cast_float_detail::round_binary<float>(widen(x), mode));
  }
  static f16 rem_euclid(f16 a, f16 b) {
    return narrow(cast_float_detail::rem_euclid_binary<float>(widen(a), widen(b)));
  }

  template <IntegerElement D>
  static D to_int_saturating(f16 r) {
    return cast_float_detail::saturate_binary<D, float>(widen(r));
  }

 private:
  // Sign and magnitude as one ordered integer; both zeros map to 0.
  static int order_key(f16 h) {
    const int magnitude = h.bits & 0x7fff;
    return (h.bits & 0x8000) ? -magnitude : magnitude;
  }
};

}  // namespace tessaline
