#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>

#include "tessaline/cast_error.hpp"

namespace tessaline {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct ErrorTextCase {
  CastError error;
  const char* text;
};

TEST(CastErrorText, WritesBothVariantsWithTheirNumbers) {
  const double negative_nan = std::bit_cast<double>(std::uint64_t{0xfff8000000000000});
  const double payload_nan = std::bit_cast<double>(std::uint64_t{0x7ff0000000000123});
  const ErrorTextCase cases[] = {
      {CastError::non_finite(std::numeric_limits<double>::quiet_NaN()),
       "Cannot cast NaN to integer type without scalar_map"},
      {CastError::non_finite(negative_nan), "Cannot cast NaN to integer type without scalar_map"},
      {CastError::non_finite(payload_nan), "Cannot cast NaN to integer type without scalar_map"},
      {CastError::non_finite(-kInf), "Cannot cast -inf to integer type without scalar_map"},
      {CastError::non_finite(kInf), "Cannot cast inf to integer type without scalar_map"},
      {CastError::out_of_range(-1, 0, 127),
       "Value -1 out of range [0, 127]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."},
      {CastError::out_of_range(18446744073709551615.0, 0, 9223372036854775807.0),
       "Value 18446744073709552000 out of range [0, 9223372036854776000]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
      {CastError::out_of_range(kInf, 0, kInf),
       "Value inf out of range [0, inf]. Set out_of_range='clamp' or out_of_range='wrap' to handle this."},
      {CastError::out_of_range(-2147483648.5, -2147483648.0, 2147483648.0),
       "Value -2147483648.5 out of range [-2147483648, 2147483648]. Set out_of_range='clamp' or "
       "out_of_range='wrap' to handle this."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.fmt(), c.text);
}

}  // namespace
}  // namespace tessaline
