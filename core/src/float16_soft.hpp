#pragma once
// The software binary16 conversions as inline bodies, so that a loop in any unit inlines them
// instead of making an out-of-line call per element. They have internal linkage on purpose: a
// unit compiled for one instruction level keeps its own copy, so the linker can never hand a
// unit built without that level's instructions the copy of another.
//
// Narrowing rounds once, to nearest with ties to even, from the source's own bit pattern: the
// same body serves binary32 and binary64 sources, so a binary64 value reaches binary16 without
// an intermediate binary32 rounding.
#include <bit>
#include <cstdint>

#include "tessaline/element_types.hpp"

namespace tessaline::half_soft {
namespace {

inline float widen(float16 h) {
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

// Bits: the source's bit pattern, FractionBits and Bias its format (23 and 127 for binary32,
// 52 and 1023 for binary64).
template <class Bits, int FractionBits, int Bias>
inline float16 narrow_bits(Bits x) {
  constexpr int kTotal = static_cast<int>(sizeof(Bits)) * 8;
  constexpr Bits kSignBit = Bits{1} << (kTotal - 1);
  constexpr Bits kInfinity = ((Bits{1} << (kTotal - 1 - FractionBits)) - 1) << FractionBits;
  constexpr int kDropped = FractionBits - 10;  // fraction bits that binary16 has no room for
  // 65520 = (1 + 2047/2048) * 2^15, the midpoint above 65504: from here on the result is infinite.
  constexpr Bits kOverflow = (Bits{15 + Bias} << FractionBits) | (Bits{0x7ff} << (FractionBits - 11));
  constexpr Bits kSmallestNormal = Bits{Bias - 14} << FractionBits;  // 2^-14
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
    const Bits rounded = magnitude - (Bits{Bias - 15} << FractionBits) + ((Bits{1} << (kDropped - 1)) - 1) + odd;
    return {static_cast<std::uint16_t>(sign | (rounded >> kDropped))};
  }
  if (magnitude <= kHalfSmallestSubnormal)  // ties to the even zero
    return {sign};
  // Subnormal result: the significand counted in units of 2^-24, rounded to nearest even. A
  // result of 0x400 is the smallest normal, which is the right encoding too.
  const Bits significand = (magnitude & ((Bits{1} << FractionBits) - 1)) | (Bits{1} << FractionBits);
  const Bits shift = Bits{FractionBits + Bias - 24} - (magnitude >> FractionBits);
  Bits q = significand >> shift;
  const Bits rest = significand & ((Bits{1} << shift) - 1u);
  const Bits half = Bits{1} << (shift - 1u);
  if (rest > half || (rest == half && (q & 1u) != 0)) ++q;
  return {static_cast<std::uint16_t>(sign | q)};
}

inline float16 narrow(float f) { return narrow_bits<std::uint32_t, 23, 127>(std::bit_cast<std::uint32_t>(f)); }

inline float16 narrow_f64(double d) { return narrow_bits<std::uint64_t, 52, 1023>(std::bit_cast<std::uint64_t>(d)); }

}  // namespace
}  // namespace tessaline::half_soft
