#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>
#include <vector>

#include "cast_float.hpp"
#include "exact_float.hpp"
#include "float16_impls.hpp"

namespace tessaline {
namespace {

using exact::from_double;
using exact::i128;
using exact::to_double;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};

template <class S>
class CastFloatTest : public ::testing::Test {};
using FloatTypes = ::testing::Types<f16, f32, f64>;
TYPED_TEST_SUITE(CastFloatTest, FloatTypes);

// x, then the result under NearestEven, TowardsZero, TowardsPositive, TowardsNegative, NearestAway.
// Every value is a float16 value, so one table serves all three types; signs of zero count.
struct RoundRow {
  double x;
  double by_mode[5];
};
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
      const double got = to_double(CastFloat<S>::round_with_mode(from_double<S>(row.x), kModes[m]));
      EXPECT_EQ(got, row.by_mode[m]) << row.x << " mode " << m;
      EXPECT_EQ(std::signbit(got), std::signbit(row.by_mode[m])) << row.x << " mode " << m;
    }
  }
}

TYPED_TEST(CastFloatTest, TemplateRoundingAgreesWithRuntimeMode) {
  using S = TypeParam;
  using F = CastFloat<S>;
  for (const RoundRow& row : kRoundRows) {
    const S x = from_double<S>(row.x);
    EXPECT_EQ(to_double(F::template round<RoundingMode::NearestEven>(x)), row.by_mode[0]);
    EXPECT_EQ(to_double(F::template round<RoundingMode::TowardsZero>(x)), row.by_mode[1]);
    EXPECT_EQ(to_double(F::template round<RoundingMode::TowardsPositive>(x)), row.by_mode[2]);
    EXPECT_EQ(to_double(F::template round<RoundingMode::TowardsNegative>(x)), row.by_mode[3]);
    EXPECT_EQ(to_double(F::template round<RoundingMode::NearestAway>(x)), row.by_mode[4]);
  }
}

TEST(CastFloatNearestAway, IsExactWhereAddingOneHalfWouldRound) {
  const float below_half_f = std::nextafter(0.5f, 0.0f);  // 0.49999997
  EXPECT_EQ(CastFloat<f32>::round_with_mode(below_half_f, RoundingMode::NearestAway), 0.0f);
  EXPECT_EQ(CastFloat<f32>::round_with_mode(-below_half_f, RoundingMode::NearestAway), 0.0f);
  EXPECT_TRUE(std::signbit(CastFloat<f32>::round_with_mode(-below_half_f, RoundingMode::NearestAway)));
  EXPECT_EQ(CastFloat<f32>::round_with_mode(8388609.0f, RoundingMode::NearestAway), 8388609.0f);
  EXPECT_EQ(CastFloat<f32>::round_with_mode(-8388609.0f, RoundingMode::NearestAway), -8388609.0f);
  EXPECT_EQ(CastFloat<f32>::round_with_mode(8388607.5f, RoundingMode::NearestAway), 8388608.0f);

  const double below_half_d = std::nextafter(0.5, 0.0);
  const double two52_plus_1 = 4503599627370497.0;
  EXPECT_EQ(CastFloat<f64>::round_with_mode(below_half_d, RoundingMode::NearestAway), 0.0);
  EXPECT_EQ(CastFloat<f64>::round_with_mode(two52_plus_1, RoundingMode::NearestAway), two52_plus_1);
  EXPECT_EQ(CastFloat<f64>::round_with_mode(4503599627370495.5, RoundingMode::NearestAway), 4503599627370496.0);
  EXPECT_EQ(CastFloat<f64>::round_with_mode(-4503599627370495.5, RoundingMode::NearestAway), -4503599627370496.0);
}

// Every float16 value under every mode against the exact integer rounding of its significand.
TEST(CastFloatFloat16, RoundsEveryValueExactly) {
  for (std::uint32_t bits = 0; bits <= 0xffff; ++bits) {
    const f16 x{static_cast<std::uint16_t>(bits)};
    if (is_nan(x)) {
      for (RoundingMode mode : kModes) EXPECT_TRUE(is_nan(CastFloat<f16>::round_with_mode(x, mode)));
      continue;
    }
    for (RoundingMode mode : kModes) {
      const f16 got = CastFloat<f16>::round_with_mode(x, mode);
      const exact::Integral want = exact::round_to_integral(x, mode);
      const double got_d = to_double(got);
      if (want.cls == exact::Integral::PosInf) {
        ASSERT_EQ(got_d, kInf) << std::hex << bits;
      } else if (want.cls == exact::Integral::NegInf) {
        ASSERT_EQ(got_d, -kInf) << std::hex << bits;
      } else {
        ASSERT_EQ(got_d, static_cast<double>(want.value)) << std::hex << bits << " mode " << int(mode);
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
  using Bits = std::conditional_t<std::is_same_v<S, f32>, std::uint32_t, std::uint64_t>;
  constexpr int fraction_bits = exact::Format<S>::fraction_bits;
  constexpr int bias = (1 << (exact::Format<S>::exponent_bits - 1)) - 1;
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 100000; ++i) {
    const int exponent = static_cast<int>(rng() % 150) - 30;  // 2^-30 .. 2^119
    const Bits fraction = static_cast<Bits>(rng()) & ((Bits{1} << fraction_bits) - 1);
    const Bits sign = (rng() & 1) ? Bits{1} << (sizeof(S) * 8 - 1) : 0;
    const S x = std::bit_cast<S>(static_cast<Bits>(sign | (Bits(exponent + bias) << fraction_bits) | fraction));
    for (RoundingMode mode : kModes) {
      const S got = CastFloat<S>::round_with_mode(x, mode);
      const exact::Integral want = exact::round_to_integral(x, mode);
      ASSERT_EQ(static_cast<long double>(got), static_cast<long double>(want.value)) << x << " mode " << int(mode);
      if (want.value == 0) {
        ASSERT_EQ(std::signbit(got), std::signbit(x)) << x << " mode " << int(mode);
      }
    }
  }
}

TEST(CastFloatRounding, MatchesExactIntegerRounding) {
  check_rounding_against_integers<f32>(3);
  check_rounding_against_integers<f64>(4);
}

struct RemRow {
  double a, b, want;
};

TYPED_TEST(CastFloatTest, RemEuclidIsNonNegativeAndBelowTheDivisor) {
  using S = TypeParam;
  const RemRow rows[] = {
      {300, 256, 44},  {-1, 256, 255}, {-300, 256, 212}, {-256, 256, 0},  {512, 256, 0}, {5.5, 2, 1.5},
      {-5.5, 2, 0.5},  {7, -3, 1},     {-7, -3, 2},      {0.75, 1, 0.75}, {-0.0, 8, 0},  {-1, 2048, 2047},
  };
  for (const RemRow& r : rows) {
    const double got = to_double(CastFloat<S>::rem_euclid(from_double<S>(r.a), from_double<S>(r.b)));
    EXPECT_EQ(got, r.want) << r.a << " rem " << r.b;
  }
}

TEST(CastFloatRemEuclid, NegativeRemainderPlusDivisorIsRoundedToTheType) {
  // -2 + 2^32 rounds to 2^32 in binary32 and is exact in binary64.
  EXPECT_EQ(CastFloat<f32>::rem_euclid(-2.0f, 4294967296.0f), 4294967296.0f);
  EXPECT_EQ(CastFloat<f64>::rem_euclid(-2.0, 4294967296.0), 4294967294.0);
  // float16: -1 + 4096 = 4095 lies halfway between 4094 and 4096 and rounds once, to 4096.
  const f16 got = CastFloat<f16>::rem_euclid(from_double<f16>(-1), from_double<f16>(4096));
  EXPECT_EQ(to_double(got), 4096.0);
}

// Integral dividends against powers of two, the only divisors the Wrap rule uses, checked with
// exact integer remainders and an exact final rounding.
template <class S>
void check_rem_euclid_against_integers(std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const double divisors[] = {256.0, 65536.0, 4294967296.0, 18446744073709551616.0};
  for (int i = 0; i < 20000; ++i) {
    const int magnitude_bits = static_cast<int>(rng() % 100);
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    const S a = static_cast<S>(std::ldexp(static_cast<double>(rng() >> 11), magnitude_bits - 53) * sign);
    const S ai = std::trunc(a);
    const double b = divisors[rng() % 4];
    const i128 exact_a = static_cast<i128>(static_cast<long double>(ai));
    const i128 exact_b = static_cast<i128>(static_cast<long double>(b));
    i128 want = exact_a % exact_b;
    if (want < 0) want = exact::round_to_precision(want + exact_b, exact::precision<S>);
    const S got = CastFloat<S>::rem_euclid(ai, static_cast<S>(b));
    ASSERT_EQ(static_cast<long double>(got), static_cast<long double>(want)) << ai << " rem " << b;
  }
}

TEST(CastFloatRemEuclid, MatchesExactIntegerRemainders) {
  check_rem_euclid_against_integers<f32>(1);
  check_rem_euclid_against_integers<f64>(2);
}

TEST(CastFloatFloat16, ComparesAsNumbers) {
  std::vector<f16> probes;
  for (std::uint32_t bits = 0; bits <= 0xffff; bits += 97) probes.push_back(f16{static_cast<std::uint16_t>(bits)});
  for (std::uint16_t bits : {0x0000, 0x8000, 0x7c00, 0xfc00, 0x7e00, 0x0001, 0x8001, 0x7bff, 0xfbff, 0x3c00})
    probes.push_back(f16{bits});
  for (f16 a : probes)
    for (f16 b : probes)
      ASSERT_EQ(CastFloat<f16>::less(a, b), f16_to_f32(a) < f16_to_f32(b)) << std::hex << a.bits << " " << b.bits;
}

TEST(CastFloatFloat16, ConvertsIntegerLimitsThroughBinary32) {
  using F = CastFloat<f16>;
  EXPECT_EQ(to_double(F::from_int(std::int16_t{32767})), 32768.0);
  EXPECT_EQ(to_double(F::from_int(std::int16_t{-32768})), -32768.0);
  EXPECT_EQ(to_double(F::from_int(std::uint16_t{65535})), kInf);
  EXPECT_EQ(to_double(F::from_int(std::numeric_limits<std::int32_t>::min())), -kInf);
  EXPECT_EQ(to_double(F::from_int(std::numeric_limits<std::uint64_t>::max())), kInf);
  EXPECT_EQ(to_double(F::from_int(std::uint8_t{255})), 255.0);
}

// r, then what the saturating store gives for int8, uint8, int64, uint64.
struct SaturateRow {
  double r;
  long double want[4];
};

TYPED_TEST(CastFloatTest, SaturatingStoreClampsToTheTargetAndTruncates) {
  using S = TypeParam;
  using F = CastFloat<S>;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const long double i64max = 9223372036854775807.0L, i64min = -9223372036854775808.0L, u64max = 18446744073709551615.0L;
  const SaturateRow rows[] = {
      {nan, {0, 0, 0, 0}},
      {kInf, {127, 255, i64max, u64max}},
      {-kInf, {-128, 0, i64min, 0}},
      {-0.0, {0, 0, 0, 0}},
      {127, {127, 127, 127, 127}},
      {128, {127, 128, 128, 128}},
      {256, {127, 255, 256, 256}},
      {-128, {-128, 0, -128, 0}},
      {-129, {-128, 0, -129, 0}},
      {-0.75, {0, 0, 0, 0}},
      {255.75, {127, 255, 255, 255}},
      {65504, {127, 255, 65504, 65504}},
  };
  for (const SaturateRow& row : rows) {
    const S r = from_double<S>(row.r);
    EXPECT_EQ(static_cast<long double>(F::template to_int_saturating<std::int8_t>(r)), row.want[0]) << row.r;
    EXPECT_EQ(static_cast<long double>(F::template to_int_saturating<std::uint8_t>(r)), row.want[1]) << row.r;
    EXPECT_EQ(static_cast<long double>(F::template to_int_saturating<std::int64_t>(r)), row.want[2]) << row.r;
    EXPECT_EQ(static_cast<long double>(F::template to_int_saturating<std::uint64_t>(r)), row.want[3]) << row.r;
  }
}

TEST(CastFloatSaturate, WideLimitsAreExactPowersOfTwo) {
  EXPECT_EQ(CastFloat<f64>::to_int_saturating<std::int64_t>(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(CastFloat<f64>::to_int_saturating<std::int64_t>(9223372036854774784.0), 9223372036854774784);
  EXPECT_EQ(CastFloat<f64>::to_int_saturating<std::int64_t>(-9223372036854775808.0), INT64_MIN);
  EXPECT_EQ(CastFloat<f64>::to_int_saturating<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
  EXPECT_EQ(CastFloat<f32>::to_int_saturating<std::int32_t>(2147483648.0f), INT32_MAX);
  EXPECT_EQ(CastFloat<f32>::to_int_saturating<std::int32_t>(2147483520.0f), 2147483520);
  EXPECT_EQ(CastFloat<f32>::to_int_saturating<std::uint32_t>(4294967296.0f), UINT32_MAX);
  EXPECT_EQ(CastFloat<f32>::to_int_saturating<std::uint32_t>(4294967040.0f), 4294967040u);
}

TYPED_TEST(CastFloatTest, ClassifiesAndWidensExactly) {
  using S = TypeParam;
  using F = CastFloat<S>;
  EXPECT_TRUE(F::is_nan(from_double<S>(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(F::is_nan(from_double<S>(kInf)));
  EXPECT_TRUE(F::is_inf(from_double<S>(-kInf)));
  EXPECT_FALSE(F::is_inf(from_double<S>(65504)));
  EXPECT_EQ(F::to_f64(from_double<S>(0.1)), to_double(from_double<S>(0.1)));
  EXPECT_TRUE(F::less(from_double<S>(-1), from_double<S>(-0.0)));
  EXPECT_FALSE(F::less(from_double<S>(-0.0), from_double<S>(0.0)));
  EXPECT_FALSE(F::less(from_double<S>(0.0), from_double<S>(-0.0)));
}

}  // namespace
}  // namespace tessaline
