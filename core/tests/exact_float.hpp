#pragma once
// Exact integer views of binary16/32/64 values for reference models: a value is decomposed
// from its bit pattern into an integer significand and a power of two, and rounded to an
// integer or to p significant bits with __int128 arithmetic, never with floating operations.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <type_traits>

#include "tessaline/element_types.hpp"
#include "float16/float16_soft.hpp"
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
  i128 q;        // truncated magnitude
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

// ---- rounding an exact value into a floating format ----------------------------------------

using u128 = unsigned __int128;

// A finite value (negative ? -1 : 1) * magnitude * 2^exponent.
struct Dyadic {
  bool negative;
  u128 magnitude;
  int exponent;
};

template <class S>
Dyadic dyadic_of(S x) {  // x finite
  const Decomposed d = decompose(x);
  if (d.cls != Decomposed::Finite) throw std::invalid_argument("not a finite value");
  return {d.negative, d.magnitude, d.exponent};
}

template <class I>
Dyadic dyadic_of_integer(I x) {
  const bool negative = x < I{0};
  const u128 magnitude = negative ? static_cast<u128>(-static_cast<i128>(x)) : static_cast<u128>(x);
  return {negative, magnitude, 0};
}

// The bit pattern that IEEE 754 rounding of v into D gives under `mode`: v is rounded to the
// precision of D (subnormals keep the fixed quantum of the smallest exponent), and a result
// beyond the largest finite value M overflows by the rule of the mode: an infinity for the two
// nearest modes and for the direction away from zero, M itself towards zero. A zero result has
// the sign of v. Everything is integer arithmetic on the significand.
template <class D>
std::uint64_t round_bits(Dyadic v, RoundingMode mode) {
  using F = Format<D>;
  constexpr int p = F::fraction_bits + 1;
  constexpr int bias = (1 << (F::exponent_bits - 1)) - 1;
  constexpr int max_field = (1 << F::exponent_bits) - 1;
  constexpr int min_quantum = 1 - bias - F::fraction_bits;  // the exponent of the smallest subnormal
  const std::uint64_t sign = v.negative ? std::uint64_t{1} << (F::exponent_bits + F::fraction_bits) : 0;
  const std::uint64_t infinity = static_cast<std::uint64_t>(max_field) << F::fraction_bits;
  if (v.magnitude == 0) return sign;

  int width = 0;
  for (u128 t = v.magnitude; t != 0; t >>= 1) ++width;
  const int leading = width - 1 + v.exponent;  // 2^leading <= |v| < 2^(leading + 1)
  int quantum = std::max(leading - (p - 1), min_quantum);

  u128 n;        // |v| / 2^quantum, truncated
  int fraction;  // the rest: 0 none, 1 below one half, 2 one half, 3 above one half
  if (v.exponent >= quantum) {
    n = v.magnitude << (v.exponent - quantum);
    fraction = 0;
  } else if (quantum - v.exponent > 127) {
    n = 0;
    fraction = 1;  // the magnitude is far below half a quantum
  } else {
    const int s = quantum - v.exponent;
    n = v.magnitude >> s;
    const u128 rest = v.magnitude & ((u128{1} << s) - 1);
    const u128 half = u128{1} << (s - 1);
    fraction = rest == 0 ? 0 : rest < half ? 1 : rest == half ? 2 : 3;
  }
  bool up;  // the magnitude rounds up by one quantum
  switch (mode) {
    case RoundingMode::NearestEven: up = fraction == 3 || (fraction == 2 && (n & 1) != 0); break;
    case RoundingMode::NearestAway: up = fraction >= 2; break;
    case RoundingMode::TowardsZero: up = false; break;
    case RoundingMode::TowardsPositive: up = fraction != 0 && !v.negative; break;
    case RoundingMode::TowardsNegative: up = fraction != 0 && v.negative; break;
    default: throw std::invalid_argument("rounding mode");
  }
  if (up) ++n;
  if (n == u128{1} << p) {  // carried into the next binade
    n >>= 1;
    ++quantum;
  }
  if (n < u128{1} << (p - 1)) return sign | static_cast<std::uint64_t>(n);  // subnormal (or zero)
  const int field = quantum + (p - 1) + bias;
  if (field >= max_field) {
    const bool to_infinity = mode == RoundingMode::NearestEven || mode == RoundingMode::NearestAway ||
                             (mode == RoundingMode::TowardsPositive && !v.negative) ||
                             (mode == RoundingMode::TowardsNegative && v.negative);
    return sign | (to_infinity ? infinity : infinity - 1);
  }
  return sign | (static_cast<std::uint64_t>(field) << F::fraction_bits) |
         (static_cast<std::uint64_t>(n) & ((std::uint64_t{1} << F::fraction_bits) - 1));
}

// The NaN that a hardware conversion from S to D makes of the NaN x: sign kept, payload
// shifted to D's width from the top, quiet bit set.
template <class S, class D>
std::uint64_t converted_nan_bits(S x) {
  using FS = Format<S>;
  using FD = Format<D>;
  const std::uint64_t bits = FS::bits(x);
  const bool negative = (bits >> (FS::exponent_bits + FS::fraction_bits)) & 1;
  std::uint64_t payload = bits & ((std::uint64_t{1} << FS::fraction_bits) - 1);
  payload = FD::fraction_bits >= FS::fraction_bits ? payload << (FD::fraction_bits - FS::fraction_bits)
                                                   : payload >> (FS::fraction_bits - FD::fraction_bits);
  const std::uint64_t field = (std::uint64_t{1} << FD::exponent_bits) - 1;
  return (negative ? std::uint64_t{1} << (FD::exponent_bits + FD::fraction_bits) : 0) | (field << FD::fraction_bits) |
         (std::uint64_t{1} << (FD::fraction_bits - 1)) | payload;
}

// Conversions used to build inputs and to read results; exact for the values they are given
// unless stated otherwise.
template <class S>
S from_double(double d) {
  if constexpr (std::is_same_v<S, f16>) {
    return f32_to_f16_soft(static_cast<float>(d));  // rounds twice; callers pass float16 values
  } else {
    return static_cast<S>(d);
  }
}

template <class S>
double to_double(S x) {
  if constexpr (std::is_same_v<S, f16>) {
    return static_cast<double>(f16_to_f32_soft(x));
  } else {
    return static_cast<double>(x);
  }
}

}  // namespace tessaline::exact
