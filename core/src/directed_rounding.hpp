#pragma once
// Rounding into a floating target under any mode, from its nearest value. The nearest
// conversion r of an exact value c is the one rounding the hardware does well; when c is not r,
// c lies strictly between r and r's neighbour on c's side, so every other mode is either r or
// that neighbour: one step on the target's bit pattern, never a loop.
#include <bit>
#include <cstdint>

#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

template <FloatElement D>
struct FloatBits;
template <>
struct FloatBits<f16> {
  using Bits = std::uint16_t;
  static constexpr Bits sign = 0x8000u, infinity = 0x7c00u;
};
template <>
struct FloatBits<f32> {
  using Bits = std::uint32_t;
  static constexpr Bits sign = 0x80000000u, infinity = 0x7f800000u;
};
template <>
struct FloatBits<f64> {
  using Bits = std::uint64_t;
  static constexpr Bits sign = 0x8000000000000000u, infinity = 0x7ff0000000000000u;
};

template <FloatElement D>
constexpr typename FloatBits<D>::Bits bits_of(D x) {
  if constexpr (std::is_same_v<D, f16>) {
    return x.bits;
  } else {
    return std::bit_cast<typename FloatBits<D>::Bits>(x);
  }
}

template <FloatElement D>
constexpr D from_bits(typename FloatBits<D>::Bits b) {
  if constexpr (std::is_same_v<D, f16>) {
    return f16{b};
  } else {
    return std::bit_cast<D>(b);
  }
}

template <FloatElement D>
constexpr typename FloatBits<D>::Bits magnitude_bits(D x) {
  return bits_of(x) & static_cast<typename FloatBits<D>::Bits>(~FloatBits<D>::sign);
}

template <FloatElement D>
constexpr bool is_infinite_value(D x) {
  return magnitude_bits(x) == FloatBits<D>::infinity;
}

// IEEE nextUp on the bit pattern: either zero steps to the smallest positive subnormal, a
// positive value moves away from zero and a negative one towards it (so the largest finite
// value steps to +infinity and the negative subnormal of least magnitude to -0); +infinity
// stays. Never given a NaN.
template <FloatElement D>
constexpr D next_up(D x) {
  using B = FloatBits<D>;
  const typename B::Bits bits = bits_of(x);
  if (magnitude_bits(x) == 0) return from_bits<D>(1);
  if (bits == B::infinity) return x;
  return from_bits<D>(static_cast<typename B::Bits>((bits & B::sign) != 0 ? bits - 1 : bits + 1));
}

// nextDown(x) = -nextUp(-x).
template <FloatElement D>
constexpr D next_down(D x) {
  using B = FloatBits<D>;
  const auto flip = [](D v) { return from_bits<D>(static_cast<typename B::Bits>(bits_of(v) ^ B::sign)); };
  return flip(next_up(flip(x)));
}

// The result under Mode of an exact value c whose nearest value r (ties to even) is not c.
// `above` tells whether c is above r, `negative` whether c is below zero, and
// `halfway(h)` whether c is exactly the midpoint of r and its neighbour h (false when either is
// an infinity). A tie goes to the neighbour under NearestAway only when that one is larger in
// magnitude; everywhere else the nearest value stays.
template <RoundingMode::Value Mode, FloatElement D, class Halfway>
constexpr D step_from_nearest(D r, bool above, bool negative, Halfway halfway) {
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else if constexpr (Mode == RoundingMode::TowardsPositive) {
    return above ? next_up(r) : r;
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    return above ? r : next_down(r);
  } else if constexpr (Mode == RoundingMode::TowardsZero) {
    // r is farther from zero than c: below c for a negative c, above it otherwise.
    if (negative) return above ? next_up(r) : r;
    return above ? r : next_down(r);
  } else {
    static_assert(Mode == RoundingMode::NearestAway);
    const D h = above ? next_up(r) : next_down(r);
    return magnitude_bits(h) > magnitude_bits(r) && halfway(h) ? h : r;
  }
}

}  // namespace tessaline
