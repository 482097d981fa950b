#pragma once
// Rounding into a floating target under any mode, from its nearest value: one step on the
// target's bit pattern, never a loop (rules/step_from_nearest.hpp).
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

// The element rule's form of the step (rules/step_from_nearest.hpp): the result under Mode of an
// exact value c whose nearest value (ties to even) is r. `inexact` tells whether c differs from r,
// `above` whether c is above r, and `halfway(h)` whether c is exactly the midpoint of r and its
// neighbour h (false when either is an infinity).
#include "rules/step_from_nearest.hpp"

template <RoundingMode::Value Mode, FloatElement D, class Halfway>
constexpr D step_from_nearest(D r, bool inexact, bool above, Halfway halfway) {
  using Bits = typename FloatBits<D>::Bits;
  const Bits bits = bits_of(r);
  bool tie = false;
  if constexpr (Mode == RoundingMode::NearestAway) tie = halfway(from_bits<D>(static_cast<Bits>(bits + 1)));
  return from_bits<D>(step_bits<Mode>(bits, inexact, above, tie));
}

}  // namespace tessaline
