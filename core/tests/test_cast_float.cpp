/*
 * Tests CastFloat's rounding of a float to an integral value of the same type under each
 * RoundingMode, for f16, f32 and f64. A float16 table shared by all three types checks results and
 * zero signs. Hand-picked NearestAway cases, an exhaustive float16 sweep and random
 * float32/float64 inputs are compared with exact::round_to_integral. round_by turns a mode chosen
 * at run time into the compile-time parameter the element rule takes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "conversions/cast_float.hpp"
#include "conversions/mode_constant.hpp"
#include "bits.hpp"
#include "exact_float.hpp"

namespace tessaline {
namespace {

using exact::from_double;
using exact::i128;
using exact::to_double;

constexpr double kInf = std::numeric_limits<double>::infinity();
// The order here is the order of the columns in RoundRow::by_mode.
constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};

template <class S>
class CastFloatTest : public ::testing::Test {};
using FloatTypes = ::testing::Types<f16, f32, f64>;
TYPED_TEST_SUITE(CastFloatTest, FloatTypes);

// The element rule's rounding under a mode given at run time.
template <class S>
S round_by(S x, RoundingMode mode) {
  // with_mode_constant calls the lambda with a value whose type carries the mode as ::value, so
  // round_with_mode receives it as a template argument.
  return with_mode_constant(mode,
                            [x](auto m) { return CastFloat<S>::template round_with_mode<decltype(m)::value>(x); });
}

// x, then the result under NearestEven, TowardsZero, TowardsPositive, TowardsNegative, NearestAway.
// Every value is a float16 value, so one table serves all three types; signs of zero count.
struct RoundRow {
  double x;
  double by_mode[5];
};
// Example: -0.375 gives -1 only under TowardsNegative. Under NearestAway it gives -0, because
// 0.375 is below one half.
const RoundRow kRoundRows[] = {
    {2.5, {2, 2, 3, 2, 3}},
    {-2.5, {-2, -2, -2, -3, -3}},
    {1.5, {2, 1, 2, 1, 2}},
    {-1.5, {-2, -1, -1, -2, -2}},
    {0.5, {0, 0, 1, 0, 1}},
    {-0.5, {-0.0, -0.0, -0.0, -1, -1}},
    {-0.375, {-0.0, -0.0, -0.0, -1, -0.0}},
    {0.625, {1, 0, 1, 0, 1}},
    {3.0, {3, 3, 3, 3, 3}},
    {1023.5, {1024, 1023, 1024, 1023, 1024}},
    {-1022.5, {-1022, -1022, -1022, -1023, -1023}},
    {0.0, {0, 0, 0, 0, 0}},
    {-0.0, {-0.0, -0.0, -0.0, -0.0, -0.0}},
    {kInf, {kInf, kInf, kInf, kInf, kInf}},
    {-kInf, {-kInf, -kInf, -kInf, -kInf, -kInf}},
};

TYPED_TEST(CastFloatTest, RoundsEachModeAndKeepsTheSignOfZero) {
  using S = TypeParam;
  for (const RoundRow& row : kRoundRows) {
    for (int m = 0; m < 5; ++m) {
      // from_double converts the table's double to S. to_double widens the result back, so all
      // three types are checked in double.
      const double got = to_double(round_by<S>(from_double<S>(row.x), kModes[m]));
      EXPECT_EQ(got, row.by_mode[m]) << row.x << " mode " << m;
      // EXPECT_EQ counts -0 equal to 0, so the sign of a zero result is checked on its own.
      EXPECT_EQ(std::signbit(got), std::signbit(row.by_mode[m])) << row.x << " mode " << m;
    }
  }
}

// Adding one half and truncating would fail here. 0.49999997f + 0.5f ties to 1.0f. At 8388609 =
// 2^23+1 the float32 spacing is 1, so adding 0.5 ties to even 8388610.
TEST(CastFloatNearestAway, IsExactWhereAddingOneHalfWouldRound) {
  const float below_half_f = std::nextafter(0.5f, 0.0f);  // 0.49999997
  EXPECT_EQ(round_by<f32>(below_half_f, RoundingMode::NearestAway), 0.0f);
  EXPECT_EQ(round_by<f32>(-below_half_f, RoundingMode::NearestAway), 0.0f);
  EXPECT_TRUE(std::signbit(round_by<f32>(-below_half_f, RoundingMode::NearestAway)));
  EXPECT_EQ(round_by<f32>(8388609.0f, RoundingMode::NearestAway), 8388609.0f);
  EXPECT_EQ(round_by<f32>(-8388609.0f, RoundingMode::NearestAway), -8388609.0f);
  // A true tie: 8388607.5 goes away from zero to 8388608.
  EXPECT_EQ(round_by<f32>(8388607.5f, RoundingMode::NearestAway), 8388608.0f);

  const double below_half_d = std::nextafter(0.5, 0.0);
  // 2^52+1, where the float64 spacing is 1: the same trap as 8388609 for float32.
  const double two52_plus_1 = 4503599627370497.0;
  EXPECT_EQ(round_by<f64>(below_half_d, RoundingMode::NearestAway), 0.0);
  EXPECT_EQ(round_by<f64>(two52_plus_1, RoundingMode::NearestAway), two52_plus_1);
  EXPECT_EQ(round_by<f64>(4503599627370495.5, RoundingMode::NearestAway), 4503599627370496.0);
  EXPECT_EQ(round_by<f64>(-4503599627370495.5, RoundingMode::NearestAway), -4503599627370496.0);
}

// Every float16 value under every mode against the exact integer rounding of its significand.
TEST(CastFloatFloat16, RoundsEveryValueExactly) {
  // A 32-bit counter lets the loop end after 0xffff. A 16-bit counter would wrap to 0 and never
  // stop.
  for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
    const f16 x{static_cast<std::uint16_t>(bits)};
    // For NaN inputs only NaN-ness is checked, not the payload.
    if (is_nan(x)) {
      for (RoundingMode mode : kModes) EXPECT_TRUE(is_nan(round_by<f16>(x, mode)));
      continue;
    }
    for (RoundingMode mode : kModes) {
      const f16 got = round_by<f16>(x, mode);
      const exact::Integral want = exact::round_to_integral(x, mode);
      const double got_d = to_double(got);
      // Results too large for an integer come back as infinity classes rather than values.
      if (want.cls == exact::Integral::PosInf) {
        ASSERT_EQ(got_d, kInf) << std::hex << bits;
      } else if (want.cls == exact::Integral::NegInf) {
        ASSERT_EQ(got_d, -kInf) << std::hex << bits;
      } else {
        ASSERT_EQ(got_d, static_cast<double>(want.value)) << std::hex << bits << " mode " << int(mode);
        // A zero result must carry the input's float16 sign bit, e.g. -0.4 rounds to -0, not +0.
        if (want.value == 0) {
          ASSERT_EQ(std::signbit(got_d), bool(bits & 0x8000)) << std::hex << bits;
        }
      }
    }
  }
}

// Random float32 and float64 values of every magnitude the integer model holds (below 2^120;
// larger ones are integral and come back unchanged) against the exact rounding.
template <class S>
void check_rounding_against_integers(std::uint64_t seed) {
  using Bits = testing::Bits<S>;
  constexpr int fraction_bits = exact::Format<S>::fraction_bits;
  // The exponent bias, 2^(exponent_bits-1)-1: 127 for float32, 1023 for float64.
  constexpr int bias = (1 << (exact::Format<S>::exponent_bits - 1)) - 1;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 100000; ++i) {
    // The biased exponent always lands in the normal range, so no subnormal, infinity or NaN is
    // generated.
    const int exponent = static_cast<int>(rng() % 150) - 30;  // 2^-30 .. 2^119
    // Keeps only the stored fraction bits, so the random word cannot reach the exponent or sign.
    const Bits fraction = static_cast<Bits>(rng()) & ((Bits{1} << fraction_bits) - 1);
    // The sign is the top bit of the word, chosen by one random bit.
    const Bits sign = (rng() & 1) ? Bits{1} << (sizeof(S) * 8 - 1) : 0;
    const S x = testing::from_bits<S>(sign | (Bits(exponent + bias) << fraction_bits) | fraction);
    for (RoundingMode mode : kModes) {
      const S got = round_by<S>(x, mode);
      const exact::Integral want = exact::round_to_integral(x, mode);
      ASSERT_EQ(static_cast<long double>(got), static_cast<long double>(want.value)) << x << " mode " << int(mode);
      if (want.value == 0) {
        ASSERT_EQ(std::signbit(got), std::signbit(x)) << x << " mode " << int(mode);
      }
    }
  }
}

TEST(CastFloatRounding, MatchesExactIntegerRounding) {
  // Fixed seeds make every failing input reproducible.
  check_rounding_against_integers<f32>(3);
  check_rounding_against_integers<f64>(4);
}

TYPED_TEST(CastFloatTest, ClassifiesAndWidensExactly) {
  using S = TypeParam;
  using F = CastFloat<S>;
  // Checks classification and widening. A NaN stays NaN in each type, and to_f64 must equal the
  // exact widening of 0.1 as rounded to S.
  EXPECT_TRUE(F::is_nan(from_double<S>(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(F::is_nan(from_double<S>(kInf)));
  EXPECT_EQ(F::to_f64(from_double<S>(0.1)), to_double(from_double<S>(0.1)));
  EXPECT_EQ(F::to_f64(from_double<S>(-kInf)), -kInf);
}

}  // namespace
}  // namespace tessaline
