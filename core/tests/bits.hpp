#pragma once
// An element's bit pattern as an unsigned integer of its width, and back: the tests compare
// elements by their bits, so that NaN payloads, the sign of zero and float16 are compared exactly
// and a failure prints a number.
#include <bit>
#include <cstdint>
#include <type_traits>

namespace tessaline::testing {

// The unsigned integer of T's width, whose values are T's bit patterns.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                std::conditional_t<sizeof(T) == 2, std::uint16_t,
                                                   std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <class T>
constexpr Bits<T> bits_of(T v) {
  static_assert(sizeof(T) == sizeof(Bits<T>));
  return std::bit_cast<Bits<T>>(v);
}

// The element whose bits are b's low bits.
template <class T>
constexpr T from_bits(std::uint64_t b) {
  return std::bit_cast<T>(static_cast<Bits<T>>(b));
}

}  // namespace tessaline::testing
