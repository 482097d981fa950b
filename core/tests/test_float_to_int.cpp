/*
 * Checks convert_slice_float_to_int from float16, float32 and float64 sources into integer
 * targets. It covers rounding under each mode, the three range rules (absent reports an error,
 * clamp saturates, wrap reduces modulo 2^bits), NaN and infinity handling, the error texts, the
 * run contract and scalar-map priority. Most cases go through expect_cases, which converts a
 * one-element run into a target holding sentinel<D>(). It then checks either the stored integer or
 * the error's kind, value and limits, and that the target still holds the sentinel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "error_number_print.hpp"
#include "exact_float.hpp"
#include "fast_path_expect.hpp"
#include "conversions/float_to_int.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using exact::from_double;
using exact::to_double;
using Range = std::optional<OutOfRangeMode>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An absent out_of_range mode: an element outside D's range is reported as an error instead of
// being adjusted.
constexpr Range kCheck = std::nullopt;
constexpr Range kClamp = OutOfRangeMode::Clamp;
constexpr Range kWrap = OutOfRangeMode::Wrap;
constexpr RoundingMode kEven = RoundingMode::NearestEven;
constexpr RoundingMode kAway = RoundingMode::NearestAway;
constexpr RoundingMode kZero = RoundingMode::TowardsZero;
constexpr RoundingMode kUp = RoundingMode::TowardsPositive;
constexpr RoundingMode kDown = RoundingMode::TowardsNegative;

// Suffix that every out-of-range error text ends with; the NaN and infinity texts under clamp or
// wrap do not carry it.
const std::string kRangeHint = ". Set out_of_range='clamp' or out_of_range='wrap' to handle this.";

// What one element should give: a stored value, or an error (the target left untouched).
struct Expect {
  // True when the element must convert; then only stored is checked.
  bool ok;
  long double stored;
  // Read only when ok is false; stores() fills it with NonFinite as an unused placeholder.
  ErrorKind kind;
  // min and max are compared only for OutOfRange errors.
  ErrorNumber value = 0.0, min = 0.0, max = 0.0;
};
Expect stores(long double v) { return {true, v, ErrorKind::NonFinite}; }
// The value is the rounded element (a binary64), the bounds D's limits (integers).
template <class D>
Expect out_of_range(double v) {
  // The bounds are D's own integer limits converted to ErrorNumber, e.g. [-128, 127] for i8.
  return {false, 0, ErrorKind::OutOfRange, v, std::numeric_limits<D>::min(), std::numeric_limits<D>::max()};
}
// min and max stay 0 and are never compared, since expect_cases checks bounds only for OutOfRange.
Expect non_finite(double v) { return {false, 0, ErrorKind::NonFinite, v}; }

// x must be exactly a value of the source type; expect_cases asserts this before converting.
struct Case {
  double x;  // a value of S
  RoundingMode mode;
  Range range;
  Expect want;
};

// A fixed pattern written into the target first, so a failed conversion can be seen to have left
// the element untouched.
template <class D>
constexpr D sentinel() {
  return static_cast<D>(0x5a5a5a5a5a5a5a5aULL);
}

// Wraps test vectors as runs and calls the float-to-int slice converter directly; map defaults to
// empty, so only the mode and range rule decide.
template <class S, class D>
CastResult convert(const std::vector<S>& source, std::vector<D>& target, RoundingMode mode, Range range,
                   ScalarMap<S, D> map = {}) {
  CastOptions<S, D> options{std::move(map), mode, range};
  return convert_slice_float_to_int<S, D>(SourceRun<S>(source.data(), source.size()),
                                          TargetRun<D>(target.data(), target.size()), options);
}

template <class S, class D>
void expect_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::vector<S> source{from_double<S>(c.x)};
    // NaN is exempt because it never compares equal to itself after the round trip.
    ASSERT_TRUE(to_double(source[0]) == c.x || std::isnan(c.x)) << c.x << " is not a value of the source type";
    std::vector<D> target{sentinel<D>()};
    const CastResult result = convert(source, target, c.mode, c.range);
    // Names the pair, value, mode and range so a failing assertion inside the loop says which case
    // broke.
    const std::string where = std::string(ElementTraits<S>::name) + " " + std::to_string(c.x) + " -> " +
                              std::string(ElementTraits<D>::name) + " mode " + std::to_string(int(c.mode)) + " range " +
                              (c.range ? std::to_string(int(*c.range)) : "none");
    if (c.want.ok) {
      ASSERT_FALSE(result.has_value()) << where << ": " << result->fmt();
      EXPECT_EQ(static_cast<long double>(target[0]), c.want.stored) << where;
    } else {
      ASSERT_TRUE(result.has_value()) << where;
      EXPECT_EQ(result->kind, c.want.kind) << where;
      // The range-checked fast path names the element itself rather than its rounded value.
      const ErrorNumber value =
          c.want.kind == ErrorKind::OutOfRange && out_of_range_names_the_element<S, D>(c.mode, c.range)
              ? ErrorNumber(c.x)
              : c.want.value;
      EXPECT_EQ(result->value, value) << where;
      if (c.want.kind == ErrorKind::OutOfRange) {
        EXPECT_EQ(result->min, c.want.min) << where;
        EXPECT_EQ(result->max, c.want.max) << where;
      }
      // A failing element must not be written, whatever the rule.
      EXPECT_EQ(target[0], sentinel<D>()) << where;
    }
  }
}

// ---- rounding through the conversion --------------------------------------------------------

const std::vector<Case> kHalfCases = {
    {2.5, kEven, kCheck, stores(2)},   {2.5, kAway, kCheck, stores(3)},   {2.5, kZero, kCheck, stores(2)},
    {2.5, kUp, kCheck, stores(3)},     {2.5, kDown, kCheck, stores(2)},   {-2.5, kEven, kCheck, stores(-2)},
    {-2.5, kAway, kCheck, stores(-3)}, {-2.5, kZero, kCheck, stores(-2)}, {-2.5, kUp, kCheck, stores(-2)},
    {-2.5, kDown, kCheck, stores(-3)}, {1.5, kEven, kClamp, stores(2)},   {1.5, kAway, kWrap, stores(2)},
    {1.5, kZero, kCheck, stores(1)},   {-1.5, kAway, kCheck, stores(-2)}, {-0.75, kUp, kCheck, stores(0)},
};

// One table runs against four pairs: 2.5 gives 2 under NearestEven and 3 under NearestAway, and
// -0.75 under TowardsPositive becomes -0, stored as 0.
TEST(FloatToInt, RoundsHalvesByTheModeForEverySource) {
  expect_cases<f64, i8>(kHalfCases);
  expect_cases<f32, i32>(kHalfCases);
  expect_cases<f16, i16>(kHalfCases);
  expect_cases<f16, i8>(kHalfCases);
}

// 0.4999999701976776 is the float32 just below 0.5 and must give 0; adding 0.5 in float32 would
// round the sum up to 1. 8388609 (2^23 + 1) and 2^52 + 1 are odd integers where x + 0.5 is not
// representable and would round to the even neighbour.
TEST(FloatToInt, NearestAwayKeepsIntegralValuesAndRoundsBelowHalfDown) {
  expect_cases<f32, i8>(
      {{0.4999999701976776, kAway, kCheck, stores(0)}, {-0.4999999701976776, kAway, kCheck, stores(0)}});
  expect_cases<f32, i32>({{8388609, kAway, kCheck, stores(8388609)}, {-8388609, kAway, kCheck, stores(-8388609)}});
  expect_cases<f64, i64>({{4503599627370497.0, kAway, kCheck, stores(4503599627370497.0L)},
                          {0.49999999999999994, kAway, kCheck, stores(0)}});
}

// ---- range rules -----------------------------------------------------------------------------

TEST(FloatToInt, AbsentModeReportsTheRoundedValueAndTheTargetLimits) {
  // The rounded value decides: 127.5 rounds to 128 under NearestEven and fails, but to 127 under
  // TowardsZero and fits. -128.5 fits under NearestEven but becomes -129 under NearestAway.
  expect_cases<f64, i8>({{127.5, kEven, kCheck, out_of_range<i8>(128)},
                         {127.5, kZero, kCheck, stores(127)},
                         {-128.5, kEven, kCheck, stores(-128)},
                         {-128.5, kAway, kCheck, out_of_range<i8>(-129)}});
  // -0.5 under NearestEven rounds to -0 and fits u8; -1 does not.
  expect_cases<f64, u8>({{-0.5, kEven, kCheck, stores(0)}, {-1, kEven, kCheck, out_of_range<u8>(-1)}});
  // Without a range mode an infinity is an OutOfRange error, not NonFinite. 2147483647.5 fails
  // only once NearestEven lifts it to 2^31.
  expect_cases<f64, i32>({{kInf, kEven, kCheck, out_of_range<i32>(kInf)},
                          {2147483648.0, kEven, kCheck, out_of_range<i32>(2147483648.0)},
                          {2147483647.5, kEven, kCheck, out_of_range<i32>(2147483648.0)},
                          {2147483647.5, kZero, kCheck, stores(2147483647)}});
  expect_cases<f32, i32>(
      {{kInf, kEven, kCheck, out_of_range<i32>(kInf)}, {3e9, kEven, kCheck, out_of_range<i32>(3e9)}});
}

// The range is D's own, exactly: the first float above max D fails, however D's maximum rounds
// in S, and the last float below it is stored as itself.
TEST(FloatToInt, TheRangeIsTheTargetsExactRange) {
  // Each pair uses the nearest source values on both sides of D's limits, e.g. 2147483520 = 2^31 -
  // 128 is the largest float32 below 2^31.
  const double p31 = 0x1p31, p32 = 0x1p32, p63 = 0x1p63, p64 = 0x1p64;
  // -2147483904 = -(2^31 + 256) is the next float32 below -2^31 and must fail, while -2^31 itself
  // is stored.
  expect_cases<f32, i32>({{p31, kEven, kCheck, out_of_range<i32>(p31)},
                          {2147483520.0, kEven, kCheck, stores(2147483520.0L)},
                          {-p31, kEven, kCheck, stores(-p31)},
                          {-2147483904.0, kEven, kCheck, out_of_range<i32>(-2147483904.0)}});
  // 4294967040 = 2^32 - 256, the largest float32 below 2^32.
  expect_cases<f32, u32>(
      {{p32, kEven, kCheck, out_of_range<u32>(p32)}, {4294967040.0, kUp, kCheck, stores(4294967040.0L)}});
  // 9223371487098961920 = 2^63 - 2^39 is the largest float32 below 2^63; -2^63 is exactly i64's
  // minimum.
  expect_cases<f32, i64>({{p63, kEven, kCheck, out_of_range<i64>(p63)},
                          {-p63, kEven, kCheck, stores(-9223372036854775808.0L)},
                          {9223371487098961920.0, kEven, kCheck, stores(9223371487098961920.0L)}});
  // 18446742974197923840 = 2^64 - 2^40, the largest float32 below 2^64.
  expect_cases<f32, u64>({{p64, kEven, kCheck, out_of_range<u64>(p64)},
                          {18446742974197923840.0, kEven, kCheck, stores(18446742974197923840.0L)}});
  // Binary64 neighbours of the i64 limits: 2^63 - 1024 fits, -(2^63 + 2048) does not.
  expect_cases<f64, i64>({{p63, kEven, kCheck, out_of_range<i64>(p63)},
                          {9223372036854774784.0, kEven, kCheck, stores(9223372036854774784.0L)},
                          {-p63, kEven, kCheck, stores(-p63)},
                          {-9223372036854777856.0, kEven, kCheck, out_of_range<i64>(-9223372036854777856.0)}});
  // 2^64 - 2048 is the largest double below 2^64. -0.5 rounded TowardsNegative is -1, which is
  // outside u64.
  expect_cases<f64, u64>({{p64, kEven, kCheck, out_of_range<u64>(p64)},
                          {18446744073709549568.0, kEven, kCheck, stores(18446744073709549568.0L)},
                          {-0.5, kDown, kCheck, out_of_range<u64>(-1)}});
  // Float16 spacing is 16 below 32768 and 32 above it, so 32752 is the last value that fits and
  // -32800 the first below -32768.
  expect_cases<f16, i16>({{32768, kEven, kCheck, out_of_range<i16>(32768)},
                          {32752, kEven, kCheck, stores(32752)},
                          {-32768, kEven, kCheck, stores(-32768)},
                          {-32800, kEven, kCheck, out_of_range<i16>(-32800)}});
  // float16 infinities lie outside every target's range.
  expect_cases<f16, u16>({{kInf, kEven, kCheck, out_of_range<u16>(kInf)}, {65504, kEven, kCheck, stores(65504)}});
  // The rounding mode does not matter for infinities; they fail under TowardsZero too.
  expect_cases<f16, i32>(
      {{kInf, kEven, kCheck, out_of_range<i32>(kInf)}, {-kInf, kEven, kCheck, out_of_range<i32>(-kInf)}});
  expect_cases<f16, u64>(
      {{kInf, kEven, kCheck, out_of_range<u64>(kInf)}, {-kInf, kZero, kCheck, out_of_range<u64>(-kInf)}});
}

// Clamp stores D's nearest limit for finite overflow and for infinities alike.
TEST(FloatToInt, ClampSaturatesHugeValuesAndInfinities) {
  expect_cases<f64, i16>({{1e300, kEven, kClamp, stores(32767)},
                          {-1e300, kDown, kClamp, stores(-32768)},
                          {-kInf, kEven, kClamp, stores(-32768)},
                          {kInf, kEven, kClamp, stores(32767)}});
  expect_cases<f64, u64>({{kInf, kEven, kClamp, stores(18446744073709551615.0L)}, {-kInf, kEven, kClamp, stores(0)}});
  // 255.5 rounds to 256 and clamps to 255; -3.5 rounds up to -3 and clamps to 0.
  expect_cases<f32, u8>({{255.5, kEven, kClamp, stores(255)}, {-3.5, kUp, kClamp, stores(0)}});
  expect_cases<f16, u16>({{kInf, kEven, kClamp, stores(65535)}, {-kInf, kEven, kClamp, stores(0)}});
  expect_cases<f16, i64>(
      {{kInf, kEven, kClamp, stores(9223372036854775807.0L)}, {-kInf, kEven, kClamp, stores(-9223372036854775808.0L)}});
}

// Wrap reduces the rounded integer modulo 2^bits: 300 - 256 = 44, and 511.5 rounds to 512, which
// is 0. Infinities cannot be reduced and fail as NonFinite.
TEST(FloatToInt, WrapStoresTheExactResidue) {
  expect_cases<f64, u8>({{300, kEven, kWrap, stores(44)},
                         {-1, kEven, kWrap, stores(255)},
                         {-0.5, kEven, kWrap, stores(0)},
                         {511.5, kEven, kWrap, stores(0)},
                         {1e300, kEven, kWrap, stores(0)},  // a multiple of 2^8
                         {kInf, kEven, kWrap, non_finite(kInf)},
                         {-kInf, kEven, kWrap, non_finite(-kInf)}});
  // Signed targets take the residue in [-2^(bits-1), 2^(bits-1)): 200 - 256 = -56 and -129 + 256 =
  // 127.
  expect_cases<f64, i8>({{200, kEven, kWrap, stores(-56)},
                         {-129, kEven, kWrap, stores(127)},
                         {127, kEven, kWrap, stores(127)},
                         {1e300, kEven, kWrap, stores(0)}});
  expect_cases<f64, i16>({{70000, kEven, kWrap, stores(4464)}, {-70000, kEven, kWrap, stores(-4464)}});
  expect_cases<f64, u32>({{-2, kEven, kWrap, stores(4294967294.0L)}});
  expect_cases<f32, u32>({{-2, kEven, kWrap, stores(4294967294.0L)}, {-256, kEven, kWrap, stores(4294967040.0L)}});
  // -(2^31 + 256) + 2^32 = 2147483392.
  expect_cases<f32, i32>(
      {{0x1p31, kEven, kWrap, stores(-2147483648.0L)}, {-2147483904.0, kEven, kWrap, stores(2147483392)}});
  // Beyond 2^63 the residue comes from the significand and exponent: 2^63 + 2^11 and -(2^64 + 2^12).
  expect_cases<f64, i64>({{9223372036854777856.0, kEven, kWrap, stores(-9223372036854773760.0L)},
                          {0x1p63, kEven, kWrap, stores(-9223372036854775808.0L)}});
  // -(2^64 + 4096) + 2·2^64 = 2^64 - 4096. The largest value shown is a multiple of 2^64, so its
  // residue is 0.
  expect_cases<f64, u64>({{-18446744073709555712.0, kEven, kWrap, stores(18446744073709547520.0L)},
                          {0x1p64, kEven, kWrap, stores(0)},
                          {0x1.fffffffffffffp116, kEven, kWrap, stores(0)}});
  // 2^84 - 2^31 mod 2^32 is 2^32 - 2^31 = 2^31.
  expect_cases<f64, u32>({{0x1.fffffffffffffp84, kEven, kWrap, stores(0)},  // 2^85 - 2^32
                          {0x1.fffffffffffffp83, kEven, kWrap, stores(2147483648.0L)}});
  // Float32's maximum is a multiple of 2^16, so it wraps to 0; -(2^24 + 2) mod 65536 is 65534.
  expect_cases<f32, u16>({{3.4028234663852886e38, kEven, kWrap, stores(0)}, {-16777218, kEven, kWrap, stores(65534)}});
}

// The three rules give three results for a float16 infinity: NonFinite under wrap, D's limit under
// clamp, and OutOfRange without a mode.
TEST(FloatToInt, Float16InfinitiesFailUnlessClamped) {
  expect_cases<f16, i32>({{kInf, kEven, kWrap, non_finite(kInf)},
                          {-kInf, kEven, kWrap, non_finite(-kInf)},
                          {kInf, kEven, kClamp, stores(2147483647)},
                          {65504, kEven, kCheck, stores(65504)}});
  expect_cases<f16, u16>({{-1, kEven, kCheck, out_of_range<u16>(-1)},
                          {kInf, kEven, kClamp, stores(65535)},
                          {-0.5, kEven, kCheck, stores(0)},
                          {-kInf, kEven, kCheck, out_of_range<u16>(-kInf)}});
}

// float16 Wrap is an exact integer reduction modulo 2^bits of the target.
TEST(FloatToInt, Float16WrapReducesExactlyEvenBeyondFloat16Range) {
  // 65504 = 255·256 + 224, so the residue is 224 unsigned and 224 - 256 = -32 signed.
  expect_cases<f16, u8>(
      {{300, kEven, kWrap, stores(44)}, {-1, kEven, kWrap, stores(255)}, {65504, kEven, kWrap, stores(224)}});
  expect_cases<f16, i8>(
      {{200, kEven, kWrap, stores(-56)}, {65504, kEven, kWrap, stores(-32)}, {-65504, kEven, kWrap, stores(32)}});
  // 32768 wraps to -32768, and -32800 + 65536 = 32736.
  expect_cases<f16, i16>({{40000, kEven, kWrap, stores(40000 - 65536)},
                          {-40000, kEven, kWrap, stores(-40000 + 65536)},
                          {65504, kEven, kWrap, stores(-32)},
                          {32768, kEven, kWrap, stores(-32768)},
                          {-32800, kEven, kWrap, stores(32736)}});
  expect_cases<f16, u16>({{-1, kEven, kWrap, stores(65535)}, {-65504, kEven, kWrap, stores(32)}});
  // -1.5 rounds to -2 under NearestEven before reduction, giving 2^32 - 2.
  expect_cases<f16, u32>({{-1, kEven, kWrap, stores(4294967295.0L)}, {-1.5, kEven, kWrap, stores(4294967294.0L)}});
  expect_cases<f16, u64>({{-1, kEven, kWrap, stores(18446744073709551615.0L)},
                          {-65504, kEven, kWrap, stores(18446744073709551616.0L - 65504)}});
}

// Even clamp cannot place a NaN, and its sign plays no part in the expected error.
TEST(FloatToInt, NaNFailsUnderEveryRangeRule) {
  for (Range range : {kCheck, kClamp, kWrap}) {
    expect_cases<f64, i8>({{kNaN, kEven, range, non_finite(kNaN)}, {-kNaN, kAway, range, non_finite(kNaN)}});
    expect_cases<f32, u64>({{kNaN, kZero, range, non_finite(kNaN)}});
    expect_cases<f16, i32>({{kNaN, kUp, range, non_finite(kNaN)}});
  }
}

// ---- error texts ------------------------------------------------------------------------------

template <class S, class D>
std::string error_text(double x, RoundingMode mode, Range range) {
  std::vector<S> source{from_double<S>(x)};
  std::vector<D> target(1);
  const CastResult result = convert(source, target, mode, range);
  return result ? result->fmt() : "(converted)";
}

TEST(FloatToIntErrors, TextsNameTheValueAndTheTargetLimits) {
  EXPECT_EQ((error_text<f64, i8>(127.5, kEven, kCheck)), "Value 128 out of range [-128, 127]" + kRangeHint);
  EXPECT_EQ((error_text<f16, u16>(-1, kEven, kCheck)), "Value -1 out of range [0, 65535]" + kRangeHint);
  EXPECT_EQ((error_text<f16, u16>(kInf, kEven, kCheck)), "Value inf out of range [0, 65535]" + kRangeHint);
  EXPECT_EQ((error_text<f16, i16>(32800, kEven, kCheck)), "Value 32800 out of range [-32768, 32767]" + kRangeHint);
  EXPECT_EQ((error_text<f32, i32>(3e9, kEven, kCheck)),
            "Value 3000000000 out of range [-2147483648, 2147483647]" + kRangeHint);
  EXPECT_EQ((error_text<f32, i32>(0x1p31, kEven, kCheck)),
            "Value 2147483648 out of range [-2147483648, 2147483647]" + kRangeHint);
  // The value is a binary64 and keeps its shortest digits; the limits are exact integers.
  EXPECT_EQ((error_text<f64, i64>(9223372036854777856.0, kEven, kCheck)),
            "Value 9223372036854778000 out of range [-9223372036854775808, 9223372036854775807]" + kRangeHint);
  EXPECT_EQ((error_text<f32, u64>(0x1p64, kEven, kCheck)),
            "Value 18446744073709552000 out of range [0, 18446744073709551615]" + kRangeHint);
  EXPECT_EQ((error_text<f64, i32>(kInf, kEven, kCheck)),
            "Value inf out of range [-2147483648, 2147483647]" + kRangeHint);
  // NaN, and infinities under clamp or wrap, produce the scalar_map text with no range hint.
  EXPECT_EQ((error_text<f64, u8>(kNaN, kEven, kClamp)), "Cannot cast NaN to integer type without scalar_map");
  EXPECT_EQ((error_text<f16, i8>(-kNaN, kEven, kWrap)), "Cannot cast NaN to integer type without scalar_map");
  EXPECT_EQ((error_text<f32, u8>(-kInf, kEven, kWrap)), "Cannot cast -inf to integer type without scalar_map");
}

// ---- the run contract ---------------------------------------------------------------------------

TEST(FloatToIntRuns, FailureLeavesTheFailingElementAndTheRestUntouched) {
  // Elements before the NaN are converted (2.7 → 3), and conversion stops there; the NaN's slot
  // and all later ones keep 0x7777. Clamp does not rescue a NaN.
  const std::vector<double> source{1, 2.7, 3, kNaN, 5, 6};
  std::vector<i16> target(6, 0x7777);
  const CastResult result = convert(source, target, kEven, kClamp);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, ErrorKind::NonFinite);
  EXPECT_EQ(target, (std::vector<i16>{1, 3, 3, 0x7777, 0x7777, 0x7777}));

  // TowardsNegative stores 3 and 40000; 70000 exceeds u16 and is reported as itself.
  const std::vector<float> wide{3.9f, 40000.5f, 70000, 7};
  std::vector<u16> narrow(4, 0x7777);
  const CastResult out = convert(wide, narrow, kDown, kCheck);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->kind, ErrorKind::OutOfRange);
  EXPECT_EQ(out->value, 70000.0);
  EXPECT_EQ(narrow, (std::vector<u16>{3, 40000, 0x7777, 0x7777}));
}

// Only the first min(source, target) elements are read and written; no error comes from elements
// past that length.
TEST(FloatToIntRuns, ConvertsTheShorterLength) {
  const std::vector<double> five{1.25, 2.5, -3.5, 4, 5};
  std::vector<i8> three(3, 99);
  EXPECT_FALSE(convert(five, three, kEven, kCheck).has_value());
  EXPECT_EQ(three, (std::vector<i8>{1, 2, -4}));

  const std::vector<double> three_src{1.25, kNaN, 300};  // elements beyond n are never read
  std::vector<i8> one(1, 99);
  EXPECT_FALSE(convert(three_src, one, kEven, kCheck).has_value());
  EXPECT_EQ(one, (std::vector<i8>{1}));

  // Under NearestAway ±7.5 become ±8, and -8 wraps to 248 in u8; the two extra target slots keep
  // 99.
  const std::vector<f16> two{from_double<f16>(7.5), from_double<f16>(-7.5)};
  std::vector<u8> four(4, 99);
  EXPECT_FALSE(convert(two, four, kAway, kWrap).has_value());
  EXPECT_EQ(four, (std::vector<u8>{8, 248, 99, 99}));
}

// With zero elements to convert, nothing is read or written and there is no error, even when the
// source holds only NaN and infinity.
TEST(FloatToIntRuns, EmptyRunsSucceedWithoutTouchingAnything) {
  const CastOptions<f64, i32> options{{}, kEven, std::nullopt};
  EXPECT_FALSE((convert_slice_float_to_int<f64, i32>(SourceRun<f64>(), TargetRun<i32>(), options)).has_value());
  const std::vector<double> bad{kNaN, kInf};
  std::vector<i32> none;
  EXPECT_FALSE(convert(bad, none, kEven, kCheck).has_value());
  std::vector<i32> target(2, 42);
  EXPECT_FALSE(
      (convert_slice_float_to_int<f64, i32>(SourceRun<f64>(), TargetRun<i32>(target.data(), 2), options)).has_value());
  EXPECT_EQ(target, (std::vector<i32>{42, 42}));
}

// Offsetting both buffers by one byte misaligns every element. Clamp turns 1e10 into i32's
// maximum, and NearestEven turns 65535.5 into 65536.
TEST(FloatToIntRuns, ReadsAndWritesUnalignedElements) {
  const double values[] = {1.5, -2.5, 1e10, -7.25, 65535.5};
  alignas(8) unsigned char src_bytes[1 + sizeof values];
  alignas(8) unsigned char dst_bytes[1 + 5 * sizeof(i32)];
  std::memcpy(src_bytes + 1, values, sizeof values);
  const CastOptions<f64, i32> options{{}, kEven, OutOfRangeMode::Clamp};
  ASSERT_FALSE((convert_slice_float_to_int<f64, i32>(SourceRun<f64>(src_bytes + 1, 5), TargetRun<i32>(dst_bytes + 1, 5),
                                                     options))
                   .has_value());
  i32 got[5];
  // Read back through memcpy because the destination bytes are not aligned for i32.
  std::memcpy(got, dst_bytes + 1, sizeof got);
  const i32 want[5] = {2, -2, 2147483647, -7, 65536};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << i;
}

// ---- scalar map ---------------------------------------------------------------------------------

template <class S>
S nan_with(bool negative, unsigned payload) {
  if constexpr (std::is_same_v<S, f16>) {
    return f16{static_cast<std::uint16_t>((negative ? 0xfc00u : 0x7c00u) | 0x200u | (payload & 0x1ffu))};
  } else {
    S x = std::numeric_limits<S>::quiet_NaN();
    return negative ? -x : x;
  }
}

template <class S>
class FloatToIntMapTest : public ::testing::Test {};
using FloatTypes = ::testing::Types<f16, f32, f64>;
// Each test below runs once per source float type.
TYPED_TEST_SUITE(FloatToIntMapTest, FloatTypes);

// Earlier entries win over later ones: 300 maps to 1, not 2. Any NaN matches the NaN entry
// whatever its sign or payload (→ 7), -0 matches the 0 entry (→ 9), and infinity maps to 4.
// Unmapped 2.5 rounds to 2.
TYPED_TEST(FloatToIntMapTest, EntriesWinBeforeEveryOtherRule) {
  using S = TypeParam;
  const ScalarMap<S, u8> map{{from_double<S>(300), 1}, {nan_with<S>(false, 5), 7}, {from_double<S>(0.0), 9},
                             {from_double<S>(300), 2}, {from_double<S>(kInf), 4},  {nan_with<S>(true, 1), 8}};
  const std::vector<S> source{nan_with<S>(true, 3), from_double<S>(-0.0), from_double<S>(300),
                              from_double<S>(2.5),  from_double<S>(kInf), from_double<S>(-1)};
  // The last element, -1, is unmapped: without a mode it fails, with one it converts.
  const struct {
    Range range;
    // Whether the unmapped -1 makes the run fail.
    bool fails;
    // What the last slot holds afterwards: the fill value when the run fails, otherwise the
    // clamped or wrapped -1.
    u8 last;
  } rules[] = {{kCheck, true, 0xaa}, {kClamp, false, 0}, {kWrap, false, 255}};
  // Mapped elements convert the same way under every rule; only the unmapped -1 changes.
  for (const auto& rule : rules) {
    std::vector<u8> target(6, 0xaa);
    const CastResult result = convert(source, target, kEven, rule.range, map);
    EXPECT_EQ(result.has_value(), rule.fails);
    if (result) {
      EXPECT_EQ(result->kind, ErrorKind::OutOfRange);
    }
    EXPECT_EQ(target, (std::vector<u8>{7, 9, 1, 2, 4, rule.last}));
  }
}

// A NaN entry never catches a number: 2.5 rounds NearestAway to 3 and -0 stores 0, while 1 takes
// its entry.
TYPED_TEST(FloatToIntMapTest, UnmatchedElementsFollowTheRules) {
  using S = TypeParam;
  // A NaN source never equals a number, and a NaN element matches only a NaN source.
  const ScalarMap<S, i8> map{{nan_with<S>(false, 0), 5}, {from_double<S>(1), 6}};
  const std::vector<S> numbers{from_double<S>(2.5), from_double<S>(-0.0), from_double<S>(1)};
  std::vector<i8> target(3, 0);
  EXPECT_FALSE(convert(numbers, target, kAway, kCheck, map).has_value());
  EXPECT_EQ(target, (std::vector<i8>{3, 0, 6}));

  // A map holding only numbers leaves a NaN element to the NaN rule, so it fails even under clamp
  // and its slot stays 0.
  const ScalarMap<S, i8> numbers_only{{from_double<S>(0.0), 5}, {from_double<S>(kInf), 6}};
  const std::vector<S> nan{nan_with<S>(true, 2)};
  std::vector<i8> one(1, 0);
  const CastResult result = convert(nan, one, kEven, kClamp, numbers_only);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->kind, ErrorKind::NonFinite);
  EXPECT_EQ(one[0], 0);
}

}  // namespace
}  // namespace tessaline
