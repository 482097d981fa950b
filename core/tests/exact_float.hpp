#pragma once
// Exact integer views of binary16/32/64 values for reference models: a value is decomposed
// from its bit pattern into an integer significand and a power of two, and rounded to an
// integer or to p significant bits with __int128 arithmetic, never with floating operations.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "tessaline/element_types.hpp"
#include "tessaline/float16.hpp"
#include "tessaline/modes.hpp"

namespace tessaline::exact {

using i128 = __int128;

template <class S>
struct Format;
template <>
struct Format<f16> {
  static constexpr int exponent_bits = 5, fraction_bits = 10;
  static std::uint64_t bits(f16 x) { return x.bits; }
};
template <>
struct Format<f32> {
  static constexpr int exponent_bits = 8, fraction_bits = 23;
  static std::uint64_t bits(f32 x) { return std::bit_cast<std::uint32_t>(x); }
};
template <>
struct Format<f64> {
  static constexpr int exponent_bits = 11, fraction_bits = 52;
  static std::uint64_t bits(f64 x) { return std::bit_cast<std::uint64_t>(x); }
};

// Significant bits of each format, the implicit one included.
template <class S>
inline constexpr int precision = Format<S>::fraction_bits + 1;

// value = (negative ? -1 : 1) * magnitude * 2^exponent, or an infinity or a NaN.
struct Decomposed {
  enum Class { Finite, Infinite, NaN } cls;
  bool negative;
  std::uint64_t magnitude;
  int exponent;
};

template <class S>
Decomposed decompose(S x) {
  using F = Format<S>;
  const std::uint64_t bits = F::bits(x);
  const int total = 1 + F::exponent_bits + F::fraction_bits;
  const bool negative = (bits >> (total - 1)) & 1;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << F::fraction_bits) - 1);
  const int field = static_cast<int>((bits >> F::fraction_bits) & ((1u << F::exponent_bits) - 1));
  const int max_field = (1 << F::exponent_bits) - 1;
  const int bias = (1 << (F::exponent_bits - 1)) - 1;
  if (field == max_field) return {fraction ? Decomposed::NaN : Decomposed::Infinite, negative, 0, 0};
  if (field == 0) return {Decomposed::Finite, negative, fraction, 1 - bias - F::fraction_bits};
  return {Decomposed::Finite, negative, fraction | (std::uint64_t{1} << F::fraction_bits),
          field - bias - F::fraction_bits};
}

inline i128 shift_left(std::uint64_t magnitude, int shift) {
  if (magnitude != 0 && shift + std::bit_width(magnitude) > 126) throw std::range_error("value beyond the model");
  return static_cast<i128>(magnitude) << shift;
}

// An integral value, or an infinity.
struct Integral {
  enum Class { Finite, PosInf, NegInf } cls = Finite;
  i128 value = 0;
  bool negative_zero = false;
};

// The integer x rounds to under `mode`, from the exact fraction of x.
template <class S>
Integral round_to_integral(S x, RoundingMode mode) {
  const Decomposed d = decompose(x);
  if (d.cls == Decomposed::NaN) throw std::invalid_argument("NaN has no integral value");
  if (d.cls == Decomposed::Infinite) return {d.negative ? Integral::NegInf : Integral::PosInf, 0, false};
  i128 q;  // truncated magnitude
  int fraction;  // 0: none, 1: below one half, 2: exactly one half, 3: above one half
  if (d.exponent >= 0) {
    q = shift_left(d.magnitude, d.exponent);
    fraction = 0;
  } else if (-d.exponent >= 120) {  // the magnitude is below 2^53, so x is below 2^-66
    q = 0;
    fraction = d.magnitude ? 1 : 0;
  } else {
    const int s = -d.exponent;
    const i128 m = d.magnitude;
    q = m >> s;
    const i128 rest = m & ((i128{1} << s) - 1);
    const i128 half = i128{1} << (s - 1);
    fraction = rest == 0 ? 0 : rest < half ? 1 : rest == half ? 2 : 3;
  }
  bool up;  // away from zero by one
  switch (mode) {
    case RoundingMode::NearestEven: up = fraction == 3 || (fraction == 2 && (q & 1)); break;
    case RoundingMode::TowardsZero: up = false; break;
    case RoundingMode::TowardsPositive: up = fraction != 0 && !d.negative; break;
    case RoundingMode::TowardsNegative: up = fraction != 0 && d.negative; break;
    case RoundingMode::NearestAway: up = fraction >= 2; break;
    default: throw std::invalid_argument("rounding mode");
  }
  const i128 magnitude = q + (up ? 1 : 0);
  return {Integral::Finite, d.negative ? -magnitude : magnitude, d.negative && magnitude == 0};
}

// v rounded to p significant bits, nearest with ties to even.
inline i128 round_to_precision(i128 v, int p) {
  const bool negative = v < 0;
  unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  int width = 0;
  for (unsigned __int128 t = m; t != 0; t >>= 1) ++width;
  if (width > p) {
    const int s = width - p;
    const unsigned __int128 low = m & ((static_cast<unsigned __int128>(1) << s) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    m >>= s;
    if (low > half || (low == half && (m & 1))) ++m;
    m <<= s;
  }
  const i128 r = static_cast<i128>(m);
  return negative ? -r : r;
}

// Conversions used to build inputs and to read results; exact for the values they are given
// unless stated otherwise.
template <class S>
S from_double(double d) {
  if constexpr (std::is_same_v<S, f16>) {
    return f32_to_f16(static_cast<float>(d));  // rounds twice; callers pass float16 values
  } else {
    return static_cast<S>(d);
  }
}

template <class S>
double to_double(S x) {
  if constexpr (std::is_same_v<S, f16>) {
    return static_cast<double>(f16_to_f32(x));
  } else {
    return static_cast<double>(x);
  }
}

}  // namespace tessaline::exact
