#pragma once
// The engine's only failure, its two texts, and the number rule those texts use.
#include <bit>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>

namespace tessaline {

// One number of an error text, held exactly as the conversion saw it: an integer as an integer
// (an element of an integer source, an integer bound), a floating value as binary64. Integers
// are never passed through binary64, which would round those above 2^53.
class ErrorNumber {
 public:
  enum class Tag : std::uint8_t { Float, Signed, Unsigned };

  constexpr ErrorNumber() : ErrorNumber(0.0) {}
  // Implicit, so that a factory call reads `out_of_range(x, lo, hi)` for any element type.
  template <class T>
  requires std::same_as<T, float> || std::same_as<T, double>
  constexpr ErrorNumber(T v) : tag_(Tag::Float), bits_(std::bit_cast<std::uint64_t>(static_cast<double>(v))) {}
  template <std::signed_integral T>
  constexpr ErrorNumber(T v) : tag_(Tag::Signed), bits_(static_cast<std::uint64_t>(static_cast<std::int64_t>(v))) {}
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) constexpr ErrorNumber(T v)
      : tag_(Tag::Unsigned), bits_(static_cast<std::uint64_t>(v)) {}

  constexpr Tag tag() const { return tag_; }
  constexpr double as_float() const { return std::bit_cast<double>(bits_); }             // Tag::Float only
  constexpr std::int64_t as_signed() const { return static_cast<std::int64_t>(bits_); }  // Tag::Signed only
  constexpr std::uint64_t as_unsigned() const { return bits_; }                          // Tag::Unsigned only

  // An integer as its exact decimal digits; a floating value by number_text.
  std::string text() const;

  // The same number: equal values whatever their tags, a NaN equal to any NaN, and -0 not the
  // same number as 0 (the texts differ).
  friend bool operator==(const ErrorNumber& a, const ErrorNumber& b);

 private:
  Tag tag_;
  std::uint64_t bits_;  // the binary64 pattern, the two's-complement int64, or the uint64
};

enum class ErrorKind : std::uint8_t { NonFinite, OutOfRange };

struct CastError {
  ErrorKind kind;
  ErrorNumber value;
  ErrorNumber min;  // OutOfRange only: the accepted range
  ErrorNumber max;

  static constexpr CastError non_finite(ErrorNumber value) { return {ErrorKind::NonFinite, value, 0.0, 0.0}; }
  static constexpr CastError out_of_range(ErrorNumber value, ErrorNumber min, ErrorNumber max) {
    return {ErrorKind::OutOfRange, value, min, max};
  }

  // "Cannot cast {value} to integer type without scalar_map" or
  // "Value {value} out of range [{min}, {max}]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."
  std::string fmt() const;
};

// Outcome of a slice conversion: no value when every element was converted.
using CastResult = std::optional<CastError>;

// A binary64 value as the error texts write it: shortest round-trip digits in positional
// notation, never an exponent ("1e300" is "1" and 300 zeros); "-0", "inf", "-inf", "NaN".
std::string number_text(double value);

}  // namespace tessaline
