#pragma once
// The two mode enumerations of a conversion and the parsers of their caller-facing strings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// Every rounding mode, one row each in the order of its enumerator value, the one list that the
// enumeration, its parser and every instantiation over the modes are written from:
//   R(CTX, Enumerator, value, "text", STEP, FIELD)
//   STEP   Directed: the mode takes at most one step from the nearest value (ties to even) where
//          the two differ; Nearest: it is that value.
//   FIELD  Field: the rounding field of the processors' instructions has the mode; NoField:
//          nearest-away, which no instruction has, built by the loops from another mode.
// CTX is passed through to R untouched.
#define TESSALINE_ROUNDING_MODE_ROWS(R, CTX)                                                 \
  R(CTX, NearestEven, 0, "nearest-even", Nearest, Field)           /* ties to even */        \
  R(CTX, TowardsZero, 1, "towards-zero", Directed, Field)          /* truncation */          \
  R(CTX, TowardsPositive, 2, "towards-positive", Directed, Field)  /* ceiling */             \
  R(CTX, TowardsNegative, 3, "towards-negative", Directed, Field)  /* floor */               \
  R(CTX, NearestAway, 4, "nearest-away", Directed, NoField)        /* ties away from zero */

// X(ARGS..., Enumerator) for every mode, for the modes that step from the nearest value (all but
// nearest-even), and for the modes an instruction's rounding field has (all but nearest-away).
#define TESSALINE_ROUNDING_MODES(X, ...) \
  TESSALINE_ROUNDING_MODE_ROWS(TESSALINE_MODE_EVERY, (X __VA_OPT__(, ) __VA_ARGS__))
#define TESSALINE_DIRECTED_MODES(X, ...) \
  TESSALINE_ROUNDING_MODE_ROWS(TESSALINE_MODE_DIRECTED, (X __VA_OPT__(, ) __VA_ARGS__))
#define TESSALINE_ROUNDING_FIELD_MODES(X, ...) \
  TESSALINE_ROUNDING_MODE_ROWS(TESSALINE_MODE_WITH_FIELD, (X __VA_OPT__(, ) __VA_ARGS__))

// The machinery of the three lists: CTX is (X, ARGS...), unpacked into X(ARGS..., Enumerator)
// for the rows that are kept. As with any X-macro, X may not expand a mode list itself (the
// preprocessor expands no macro inside its own expansion).
#define TESSALINE_MODE_EVERY(CTX, MODE, VALUE, TEXT, STEP, FIELD) TESSALINE_MODE_CALL(TESSALINE_MODE_UNPACK CTX, MODE)
#define TESSALINE_MODE_DIRECTED(CTX, MODE, VALUE, TEXT, STEP, FIELD) \
  TESSALINE_MODE_KEEP_##STEP(TESSALINE_MODE_CALL(TESSALINE_MODE_UNPACK CTX, MODE))
#define TESSALINE_MODE_WITH_FIELD(CTX, MODE, VALUE, TEXT, STEP, FIELD) \
  TESSALINE_MODE_KEEP_##FIELD(TESSALINE_MODE_CALL(TESSALINE_MODE_UNPACK CTX, MODE))
#define TESSALINE_MODE_UNPACK(...) __VA_ARGS__
#define TESSALINE_MODE_CALL(...) TESSALINE_MODE_CALL_(__VA_ARGS__)
#define TESSALINE_MODE_CALL_(X, ...) X(__VA_ARGS__)
#define TESSALINE_MODE_KEEP_Directed(...) __VA_ARGS__
#define TESSALINE_MODE_KEEP_Nearest(...)
#define TESSALINE_MODE_KEEP_Field(...) __VA_ARGS__
#define TESSALINE_MODE_KEEP_NoField(...)

namespace tessaline {

class RoundingMode;
class OutOfRangeMode;

// A parsed mode, or the exact error text for a string that names none.
template <class Mode>
using ModeParse = std::variant<Mode, std::string>;

// How an inexact value is rounded. One byte; the enumerator values are part of the interface.
class RoundingMode {
 public:
  // NearestEven = 0 ... NearestAway = 4, as the rows of TESSALINE_ROUNDING_MODE_ROWS give them.
  enum Value : std::uint8_t {
#define TESSALINE_MODE_ENUMERATOR(CTX, MODE, VALUE, TEXT, STEP, FIELD) MODE = VALUE,
    TESSALINE_ROUNDING_MODE_ROWS(TESSALINE_MODE_ENUMERATOR, )
#undef TESSALINE_MODE_ENUMERATOR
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
