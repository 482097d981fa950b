#pragma once
// The two mode enumerations of a conversion and the parsers of their caller-facing strings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tessaline {

class RoundingMode;
class OutOfRangeMode;

// A parsed mode, or the exact error text for a string that names none.
template <class Mode>
using ModeParse = std::variant<Mode, std::string>;

// How an inexact value is rounded. One byte; the enumerator values are part of the interface.
class RoundingMode {
 public:
  enum Value : std::uint8_t {
    NearestEven = 0,      // "nearest-even": to nearest, ties to even
    TowardsZero = 1,      // "towards-zero": truncation
    TowardsPositive = 2,  // "towards-positive": ceiling
    TowardsNegative = 3,  // "towards-negative": floor
    NearestAway = 4,      // "nearest-away": to nearest, ties away from zero
  };
  constexpr RoundingMode(Value v) : value_(v) {}  // implicit by design, like an enum
  constexpr operator Value() const { return value_; }

  // Whole string, byte for byte; anything else gives "Unknown rounding mode: {input}".
  static ModeParse<RoundingMode> from_str(std::string_view text);

 private:
  Value value_;
};

// What becomes of a value the target cannot hold. Always optional where it is used:
// absence means such a value is an error.
class OutOfRangeMode {
 public:
  enum Value : std::uint8_t {
    Clamp = 0,  // "clamp"
    Wrap = 1,   // "wrap"
  };
  constexpr OutOfRangeMode(Value v) : value_(v) {}
  constexpr operator Value() const { return value_; }

  // "clamp" or "wrap"; anything else gives "Unknown out_of_range mode: {input}".
  static ModeParse<OutOfRangeMode> from_str(std::string_view text);

 private:
  Value value_;
};

static_assert(sizeof(RoundingMode) == 1 && sizeof(OutOfRangeMode) == 1);

}  // namespace tessaline
