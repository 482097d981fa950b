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

// The result under Mode of an exact value c whose nearest value (ties to even) is r. `inexact`
// tells whether c differs from r, `above` whether c is above r, and `halfway(h)` whether c is
// exactly the midpoint of r and its neighbour h (false when either is an infinity).
//
// The step is IEEE nextUp or nextDown of r, done on the bit pattern: one more or one less in
// magnitude, which keeps the sign; outward from r when c lies farther from zero than r, inward
// otherwise. That covers the edges too: outward
// from a zero reaches the smallest subnormal of r's sign (which is c's sign), outward from the
// largest finite value an infinity, inward from an infinity the largest finite value; and an
// inward step from a zero never arises. Whether an element is inexact or above its nearest value
// is as random as the data, so the step is computed, not branched on.
template <RoundingMode::Value Mode, FloatElement D, class Halfway>
constexpr D step_from_nearest(D r, bool inexact, bool above, Halfway halfway) {
  using Bits = typename FloatBits<D>::Bits;
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else {
    // Arithmetic on the flags rather than conditions, so that the compiler keeps it free of
    // branches.
    const Bits bits = bits_of(r);
    const int negative = (bits & FloatBits<D>::sign) != 0;
    const int moves = inexact;
    const int up = above;
    const int outward = up ^ negative;
    int step;
    if constexpr (Mode == RoundingMode::TowardsPositive) {
      step = moves * up * (1 - 2 * negative);
    } else if constexpr (Mode == RoundingMode::TowardsNegative) {
      step = moves * (1 - up) * (2 * negative - 1);
    } else if constexpr (Mode == RoundingMode::TowardsZero) {
      step = -(moves * (1 - outward));
    } else {
      static_assert(Mode == RoundingMode::NearestAway);
      // At a tie the neighbour of larger magnitude wins; everywhere else r is nearest.
      step = moves * outward * static_cast<int>(halfway(from_bits<D>(static_cast<Bits>(bits + 1))));
    }
    return from_bits<D>(static_cast<Bits>(bits + static_cast<Bits>(step)));
  }
}

}  // namespace tessaline
