/*
 * Checks the sentences CastError::fmt() builds for its two failures, and that ErrorNumber equality
 * compares numeric values rather than the types they came from. The first test makes each error
 * through non_finite or out_of_range and compares fmt() with the whole expected sentence. The
 * second test pairs ErrorNumbers built from integers, floats and doubles whose values are equal or
 * only nearly equal.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "error_number_print.hpp"
#include "tessaline/cast_error.hpp"

namespace tessaline {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// An error paired with the exact text its fmt() must return.
struct ErrorTextCase {
  CastError error;
  const char* text;
};

TEST(CastErrorText, WritesBothVariantsWithTheirNumbers) {
  // Both patterns differ from quiet_NaN(), so the first three rows show that every NaN is written
  // as plain NaN, with no sign or payload.
  const double negative_nan = std::bit_cast<double>(std::uint64_t{0xfff8000000000000});
  const double payload_nan = std::bit_cast<double>(std::uint64_t{0x7ff0000000000123});
  // The same value can print differently: 18446744073709551615.0 is 2^64 as a double and prints
  // with shortest digits, 18446744073709552000. As a uint64 it prints exactly. -0.0 keeps its
  // sign, and infinity prints as inf in both the value and a bound.
  const ErrorTextCase cases[] = {
      {CastError::non_finite(std::numeric_limits<double>::quiet_NaN()),
       "Cannot cast NaN to integer type without scalar_map"},
      {CastError::non_finite(negative_nan), "Cannot cast NaN to integer type without scalar_map"},
      {CastError::non_finite(payload_nan), "Cannot cast NaN to integer type without scalar_map"},
      {CastError::non_finite(-kInf), "Cannot cast -inf to integer type without scalar_map"},
      {CastError::non_finite(kInf), "Cannot cast inf to integer type without scalar_map"},
      {CastError::out_of_range(-1, 0, 127),
       "Value -1 out of range [0, 127]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."},
      // Binary64 numbers keep their shortest digits...
      {CastError::out_of_range(18446744073709551615.0, 0.0, 9223372036854775807.0),
       "Value 18446744073709552000 out of range [0, 9223372036854776000]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
      // ...integers are written exactly, whatever their size.
      {CastError::out_of_range(std::uint64_t{18446744073709551615u}, std::int64_t{0}, std::int64_t{INT64_MAX}),
       "Value 18446744073709551615 out of range [0, 9223372036854775807]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
      {CastError::out_of_range(std::int64_t{INT64_MIN}, std::int8_t{-128}, std::int8_t{127}),
       "Value -9223372036854775808 out of range [-128, 127]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
      {CastError::out_of_range(0x1p31, std::int32_t{INT32_MIN}, std::int32_t{INT32_MAX}),
       "Value 2147483648 out of range [-2147483648, 2147483647]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
      {CastError::out_of_range(kInf, std::uint16_t{0}, std::uint16_t{65535}),
       "Value inf out of range [0, 65535]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."},
      {CastError::out_of_range(-0.0, std::uint64_t{1}, std::uint64_t{2}),
       "Value -0 out of range [1, 2]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."},
      {CastError::out_of_range(kInf, 0, kInf),
       "Value inf out of range [0, inf]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."},
      {CastError::out_of_range(-2147483648.5, -2147483648.0, 2147483648.0),
       "Value -2147483648.5 out of range [-2147483648, 2147483648]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
  };
  // EXPECT rather than ASSERT, so each wrong row is reported, not just the first.
  for (const auto& c : cases) EXPECT_EQ(c.error.fmt(), c.text);
}

// Equality is of the numbers, whatever their tags, so a test may name a bound either way; a NaN
// is the same as any NaN, and -0 is not the same as an integer zero (its text differs).
TEST(ErrorNumberEquality, ComparesTheExactNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ErrorNumber(std::int32_t{-5}), ErrorNumber(-5.0));
  // Both sides are exactly 2^63, so integer and double tags compare equal.
  EXPECT_EQ(ErrorNumber(std::uint64_t{1} << 63), ErrorNumber(0x1p63));
  EXPECT_EQ(ErrorNumber(std::int64_t{7}), ErrorNumber(std::uint8_t{7}));
  EXPECT_EQ(ErrorNumber(nan), ErrorNumber(-nan));
  EXPECT_EQ(ErrorNumber(0.5f), ErrorNumber(0.5));
  // UINT64_MAX is one below 2^64 and the double is exactly 2^64. The comparison must not round the
  // integer to double, or these would match.
  EXPECT_NE(ErrorNumber(std::uint64_t{UINT64_MAX}), ErrorNumber(0x1p64));
  EXPECT_NE(ErrorNumber(std::int64_t{INT64_MAX}), ErrorNumber(0x1p63));
  // Same bit pattern, different values.
  EXPECT_NE(ErrorNumber(std::int64_t{-1}), ErrorNumber(std::uint64_t{UINT64_MAX}));
  EXPECT_NE(ErrorNumber(-0.0), ErrorNumber(0));
  EXPECT_NE(ErrorNumber(-0.0), ErrorNumber(0.0));
  EXPECT_NE(ErrorNumber(nan), ErrorNumber(0.0));
  EXPECT_NE(ErrorNumber(0.5), ErrorNumber(0));
  // -2^63 equals INT64_MIN but not the unsigned +2^63.
  EXPECT_NE(ErrorNumber(-0x1p63), ErrorNumber(std::uint64_t{1} << 63));
  EXPECT_EQ(ErrorNumber(-0x1p63), ErrorNumber(std::int64_t{INT64_MIN}));
}

}  // namespace
}  // namespace tessaline
