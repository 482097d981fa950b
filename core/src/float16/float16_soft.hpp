#pragma once
// binary16 <-> binary32, and binary64 -> binary16, in software. Widening is exact. Narrowing
// rounds once, to nearest with ties to even: magnitudes from 65520 become infinities, small values
// become subnormals or signed zeros, and a NaN stays a quiet NaN with its sign and top payload
// bits. The bodies give the bits of the F16C instructions (the f16c level) for every input.
#include <bit>
#include <cstdint>

#include "tessaline/element_types.hpp"
#include "tessaline/float16.hpp"

namespace tessaline {

// Inline, so that the element rule and the portable loops use them without a call per element.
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

namespace float16_detail {

// Rounds a binary32 or binary64 value, given as its bit pattern, to binary16 once, to nearest
// with ties to even. FractionBits and Bias give the source format (23 and 127 for binary32, 52
// and 1023 for binary64).
template <class Bits, int FractionBits, int Bias>
inline float16 narrow_soft(Bits x) {
  constexpr int kTotal = static_cast<int>(sizeof(Bits)) * 8;
  constexpr Bits kSignBit = Bits{1} << (kTotal - 1);
  constexpr Bits kInfinity = ((Bits{1} << (kTotal - 1 - FractionBits)) - 1) << FractionBits;
  constexpr int kDropped = FractionBits - 10;  // the fraction bits binary16 has no room for
  // 65520 = (1 + 2047/2048) * 2^15, the midpoint above 65504: from here on the result is infinite.
  constexpr Bits kOverflow = (Bits{15 + Bias} << FractionBits) | (Bits{0x7ff} << (FractionBits - 11));
  constexpr Bits kSmallestNormal = Bits{Bias - 14} << FractionBits;         // 2^-14
  constexpr Bits kHalfSmallestSubnormal = Bits{Bias - 25} << FractionBits;  // 2^-25

  const auto sign = static_cast<std::uint16_t>((x & kSignBit) != 0 ? 0x8000u : 0u);
  const Bits magnitude = x & ~kSignBit;

  if (magnitude > kInfinity)  // NaN: quiet, sign and top ten payload bits kept
    return {static_cast<std::uint16_t>(sign | 0x7e00u | ((magnitude >> kDropped) & 0x3ffu))};
  if (magnitude >= kOverflow)  // infinities too
    return {static_cast<std::uint16_t>(sign | 0x7c00u)};
  if (magnitude >= kSmallestNormal) {
    // Rebias the exponent and round the dropped bits to nearest even; a carry out of the
    // fraction correctly bumps the exponent.
    const Bits odd = (magnitude >> kDropped) & 1u;
    const Bits rounded = magnitude - (Bits{Bias - 15} << FractionBits) + ((Bits{1} << (kDropped - 1)) - 1u) + odd;
    return {static_cast<std::uint16_t>(sign | (rounded >> kDropped))};
  }
  if (magnitude <= kHalfSmallestSubnormal)  // half the smallest subnormal at most: ties to the even zero
    return {sign};
  // Subnormal result: the significand counted in units of 2^-24, rounded to nearest even. A
  // result of 0x400 is the smallest normal, which is the right encoding too.
  const Bits significand = (magnitude & ((Bits{1} << FractionBits) - 1u)) | (Bits{1} << FractionBits);
  const Bits shift = Bits{FractionBits + Bias - 24} - (magnitude >> FractionBits);  // kDropped + 1 .. kDropped + 11
  Bits q = significand >> shift;
  const Bits rest = significand & ((Bits{1} << shift) - 1u);
  const Bits half = Bits{1} << (shift - 1u);
  if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
  return {static_cast<std::uint16_t>(sign | q)};
}

}  // namespace float16_detail

inline float16 f32_to_f16_soft(float f) {
  return float16_detail::narrow_soft<std::uint32_t, 23, 127>(std::bit_cast<std::uint32_t>(f));
}

// binary64 -> binary16 in one rounding, to nearest with ties to even: 65520 - 2^-10 and
// 65519.999 give 65504, where a detour through binary32 would first reach the midpoint 65520
// and then become an infinity. A NaN comes out as that detour gives it: quiet, with its sign
// and the top ten bits of its payload. Software only: F16C has no binary64 form.
inline float16 f64_to_f16_soft(double d) {
  return float16_detail::narrow_soft<std::uint64_t, 52, 1023>(std::bit_cast<std::uint64_t>(d));
}

}  // namespace tessaline
