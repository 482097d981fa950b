#pragma once
// The engine's only failure, its two texts, and the number rule those texts use.
#include <cstdint>
#include <optional>
#include <string>

namespace tessaline {

struct CastError {
  enum class Kind : std::uint8_t { NonFinite, OutOfRange };

  Kind kind;
  double value;
  double min;  // OutOfRange only: the accepted range
  double max;

  static constexpr CastError non_finite(double value) { return {Kind::NonFinite, value, 0.0, 0.0}; }
  static constexpr CastError out_of_range(double value, double min, double max) {
    return {Kind::OutOfRange, value, min, max};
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
