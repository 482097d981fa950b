#pragma once
// binary16 <-> binary32. Widening is exact. Narrowing rounds to nearest, ties to even:
// magnitudes from 65520 become infinities, small values become subnormals or signed zeros,
// and a NaN stays a quiet NaN with its sign and top payload bits. The F16C and the software
// bodies give identical bits for every input; the dispatching forms pick F16C when present.
#include <bit>
#include <cstdint>

#include "tessaline/element_types.hpp"

namespace tessaline {

inline constexpr bool is_nan(float16 h) { return (h.bits & 0x7fffu) > 0x7c00u; }
inline constexpr bool is_inf(float16 h) { return (h.bits & 0x7fffu) == 0x7c00u; }
inline constexpr bool is_zero(float16 h) { return (h.bits & 0x7fffu) == 0; }

float f16_to_f32(float16 h);
float16 f32_to_f16(float f);

// The F16C bodies, out of line; they may only be called when cpu_features().f16c is true.
// (Loops compiled for x86-64-v3 use the inline forms of float16_f16c.hpp instead.)
float f16_to_f32_f16c(float16 h);
float16 f32_to_f16_f16c(float f);

// The software bodies, bit for bit those of the F16C instructions. Inline, so that loops of
// every instruction level can use them without a call per element.
inline float f16_to_f32_soft(float16 h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h.bits & 0x8000u) << 16;
  const std::uint32_t exponent = (h.bits >> 10) & 0x1fu;
  const std::uint32_t fraction = h.bits & 0x3ffu;
  std::uint32_t bits;
  if (exponent == 0x1f) {
    // Infinities keep their form; a NaN keeps its payload and comes out quiet, as with F16C.
    bits = sign | 0x7f800000u | (fraction << 13) | (fraction != 0 ? 0x00400000u : 0u);
  } else if (exponent != 0) {
    bits = sign | ((exponent + (127 - 15)) << 23) | (fraction << 13);
  } else if (fraction == 0) {
    bits = sign;
  } else {
    // Subnormal: fraction * 2^-24, renormalised around its top set bit p.
    const int p = std::bit_width(fraction) - 1;
    bits = sign | (static_cast<std::uint32_t>(p + 103) << 23) | ((fraction << (23 - p)) & 0x7fffffu);
  }
  return std::bit_cast<float>(bits);
}

inline float16 f32_to_f16_soft(float f) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const auto sign = static_cast<std::uint16_t>((x >> 16) & 0x8000u);
  const std::uint32_t magnitude = x & 0x7fffffffu;

  if (magnitude > 0x7f800000u)  // NaN: quiet, sign and top ten payload bits kept
    return {static_cast<std::uint16_t>(sign | 0x7e00u | ((magnitude >> 13) & 0x3ffu))};
  if (magnitude >= 0x477ff000u)  // from 65520, the midpoint above 65504, and infinities
    return {static_cast<std::uint16_t>(sign | 0x7c00u)};
  if (magnitude >= 0x38800000u) {  // binary16 normal range, from 2^-14
    // Rebias the exponent and round the 13 dropped bits to nearest even; a carry out of the
    // fraction correctly bumps the exponent.
    const std::uint32_t odd = (magnitude >> 13) & 1u;
    const std::uint32_t rounded = magnitude - ((127u - 15u) << 23) + 0xfffu + odd;
    return {static_cast<std::uint16_t>(sign | (rounded >> 13))};
  }
  if (magnitude <= 0x33000000u)  // at most 2^-25, half the smallest subnormal: ties to the even zero
    return {sign};
  // Subnormal result: the significand counted in units of 2^-24, rounded to nearest even. A
  // result of 0x400 is the smallest normal, which is the right encoding too.
  const std::uint32_t significand = (magnitude & 0x7fffffu) | 0x800000u;
  const std::uint32_t shift = 126u - (magnitude >> 23);  // 14 .. 24
  std::uint32_t q = significand >> shift;
  const std::uint32_t rest = significand & ((1u << shift) - 1u);
  const std::uint32_t half = 1u << (shift - 1u);
  if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
  return {static_cast<std::uint16_t>(sign | q)};
}

}  // namespace tessaline
