// Float -> float: the edge cases by mode and out-of-range setting, the map rule and the slice
// contract after a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fast_path_expect.hpp"
#include "exact_float.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using exact::from_double;
using exact::to_double;
using Range = std::optional<OutOfRangeMode>;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax32 = 3.4028234663852886e38;
constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
const Range kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};

template <class S, class D>
CastResult cast(const std::vector<S>& source, std::vector<D>& target, const CastOptions<S, D>& options) {
  return convert<S, D>(SourceRun<S>(source.data(), source.size()), TargetRun<D>(target.data(), target.size()), options);
}

// A stored value, or kFails: the element becomes an infinity, which fails with OutOfRange
// (value x, bounds -M and M) with no out-of-range mode and under wrap, and is stored under clamp.
struct Want {
  bool fails;
  double value;
  Want(double v) : fails(false), value(v) {}  // implicit: rows read as plain numbers
  Want(bool f, double v) : fails(f), value(v) {}
};
// Only `fails` is read for this row; its value is never used, since a failing outcome is derived
// as an infinity with the sign of x.
const Want kFails{true, 0};

// x, then the outcome under NearestEven, TowardsZero, TowardsPositive, TowardsNegative, NearestAway.
struct Row {
  double x;  // a value of S
  // One outcome per column of kModes, so by_mode[m] pairs with kModes[m].
  Want by_mode[5];
};

// Converts each row's single value under every mode and every range setting. `largest` is the
// bound M expected in the OutOfRange error; callers whose rows never fail pass 0.
template <class S, class D>
void expect_rows(const std::vector<Row>& rows, double largest) {
  for (const Row& row : rows) {
    const std::vector<S> source{from_double<S>(row.x)};
    // Rejects a row whose x would already be rounded on the way into S, because the row would then
    // test that rounding instead of the conversion. NaN is excluded because it never compares
    // equal.
    ASSERT_TRUE(to_double(source[0]) == row.x || std::isnan(row.x)) << row.x << " is not a value of the source";
    for (int m = 0; m < 5; ++m) {
      for (const Range& range : kRanges) {
        const Want& want = row.by_mode[m];
        // The target starts at -1, which no row expects, so a written or untouched failing element
        // can be told apart.
        std::vector<D> target{from_double<D>(-1.0)};
        const CastResult result = cast(source, target, CastOptions<S, D>{{}, kModes[m], range});
        char x_text[40];
        std::snprintf(x_text, sizeof x_text, "%.17g", row.x);
        const std::string where = std::string(ElementTraits<S>::name) + " " + x_text + " -> " +
                                  std::string(ElementTraits<D>::name) + " mode " + std::to_string(m) + " range " +
                                  (range ? std::to_string(int(*range)) : "none");
        // A failing row fails both with no out-of-range mode and under wrap. Under clamp it falls
        // through and expects the signed infinity to be stored; for example, 1e39 under
        // NearestEven with clamp expects +inf.
        if (want.fails && range != OutOfRangeMode::Clamp) {
          ASSERT_TRUE(result.has_value()) << where << " stored " << to_double(target[0]);
          EXPECT_EQ(result->kind, ErrorKind::OutOfRange) << where;
          EXPECT_EQ(result->value, row.x) << where;
          EXPECT_EQ(result->min, -largest) << where;
          EXPECT_EQ(result->max, largest) << where;
          // Whether the failing element has already been written depends on the pair and mode,
          // because some paths convert the whole run before reporting.
          if (failure_writes_whole_run<S, D>(kModes[m])) {
            EXPECT_EQ(to_double(target[0]), std::copysign(kInf, row.x)) << where << ": the vector path writes first";
          } else {
            EXPECT_EQ(to_double(target[0]), -1.0) << where << ": the failing element is left as it was";
          }
          continue;
        }
        ASSERT_FALSE(result.has_value()) << where << ": " << result->fmt();
        const double expected = want.fails ? std::copysign(kInf, row.x) : want.value;
        const double got = to_double(target[0]);
        // EXPECT_EQ cannot match NaN with NaN, so any NaN is accepted here.
        if (std::isnan(expected)) {
          EXPECT_TRUE(std::isnan(got)) << where;
        } else {
          EXPECT_EQ(got, expected) << where;
        }
        // The sign is checked apart from the value, since 0.0 == -0.0 would pass EXPECT_EQ and a
        // NaN's sign is not compared at all.
        EXPECT_EQ(std::signbit(got), std::signbit(expected)) << where;
      }
    }
  }
}

TEST(FloatToFloat, Float64ToFloat32Edges) {
  // The smallest float32 subnormal, 2^-149; for example, 1e-50 becomes 0 except under
  // TowardsPositive, which gives tiny.
  const double tiny = 0x1p-149;
  expect_rows<f64, f32>(
      {
          {1e39, {kFails, kMax32, kFails, kMax32, kFails}},
          {-1e39, {kFails, -kMax32, -kMax32, kFails, kFails}},
          {3.4028235e38, {kMax32, kMax32, kFails, kMax32, kMax32}},
          {0x1p128 - 0x1p103, {kFails, kMax32, kFails, kMax32, kFails}},  // the midpoint above the maximum
          {1 + 0x1p-24, {1, 1, 1 + 0x1p-23, 1, 1 + 0x1p-23}},             // a tie
          {1e-50, {0.0, 0.0, tiny, 0.0, 0.0}},
          {-1e-50, {-0.0, -0.0, -0.0, -tiny, -0.0}},
          {0x1p-150, {0.0, 0.0, tiny, 0.0, tiny}},  // half the smallest subnormal: a tie
          {-0.0, {-0.0, -0.0, -0.0, -0.0, -0.0}},
          {kInf, {kInf, kInf, kInf, kInf, kInf}},
          {-kInf, {-kInf, -kInf, -kInf, -kInf, -kInf}},
          {kNaN, {kNaN, kNaN, kNaN, kNaN, kNaN}},
          {-kNaN, {-kNaN, -kNaN, -kNaN, -kNaN, -kNaN}},
      },
      kMax32);
}

TEST(FloatToFloat, Float32ToFloat16Edges) {
  // 65520 is the midpoint between 65504 and 65536; nearest-even and nearest-away both go up and
  // overflow. 2049 lies halfway between 2048 and 2050, so nearest-even gives 2048 and nearest-away
  // gives 2050.
  expect_rows<f32, f16>(
      {
          {70000, {kFails, 65504, kFails, 65504, kFails}},
          {-70000, {kFails, -65504, -65504, kFails, kFails}},
          {65520, {kFails, 65504, kFails, 65504, kFails}},
          {65520 - 0x1p-8, {65504, 65504, kFails, 65504, 65504}},  // the largest float32 below 65520
          {2049, {2048, 2048, 2050, 2048, 2050}},
          {0x1p-25, {0.0, 0.0, 0x1p-24, 0.0, 0x1p-24}},
          {kNaN, {kNaN, kNaN, kNaN, kNaN, kNaN}},
          {kInf, {kInf, kInf, kInf, kInf, kInf}},
      },
      65504);
}

// float64 -> float16 rounds once, straight from the float64 value.
TEST(FloatToFloat, Float64ToFloat16RoundsOnce) {
  const double above_tie = 1 + 0x1p-11 + 0x1p-30;  // float32 would move it onto the tie at 1 + 2^-11
  expect_rows<f64, f16>(
      {
          {above_tie, {1 + 0x1p-10, 1, 1 + 0x1p-10, 1, 1 + 0x1p-10}},
          {-above_tie, {-1 - 0x1p-10, -1, -1, -1 - 0x1p-10, -1 - 0x1p-10}},
          {1 + 0x1p-11, {1, 1, 1 + 0x1p-10, 1, 1 + 0x1p-10}},  // the tie itself
          {65520 - 0x1p-10, {65504, 65504, kFails, 65504, 65504}},
          {65519.999, {65504, 65504, kFails, 65504, 65504}},
          {65520 - 0x1p-37, {65504, 65504, kFails, 65504, 65504}},  // the largest float64 below 65520
          {65520, {kFails, 65504, kFails, 65504, kFails}},          // from here nearest-even overflows
          {-65520, {kFails, -65504, -65504, kFails, kFails}},
          {2049, {2048, 2048, 2050, 2048, 2050}},
          {0x1p-25 + 0x1p-60, {0x1p-24, 0.0, 0x1p-24, 0.0, 0x1p-24}},  // just above half the smallest subnormal
          {1e300, {kFails, 65504, kFails, 65504, kFails}},
          {-1e-300, {-0.0, -0.0, -0.0, -0x1p-24, -0.0}},
          {kNaN, {kNaN, kNaN, kNaN, kNaN, kNaN}},
          {-kInf, {-kInf, -kInf, -kInf, -kInf, -kInf}},
      },
      65504);
}

// Widening is exact, so no row rounds or fails and all five columns hold the same value. Passing 0
// for `largest` is harmless because the error bounds are never checked.
TEST(FloatToFloat, WideningsAreExactUnderEveryMode) {
  const std::vector<Row> rows = {
      {65504, {65504, 65504, 65504, 65504, 65504}},
      {0x1p-24, {0x1p-24, 0x1p-24, 0x1p-24, 0x1p-24, 0x1p-24}},
      {-0.0, {-0.0, -0.0, -0.0, -0.0, -0.0}},
      {-kInf, {-kInf, -kInf, -kInf, -kInf, -kInf}},
  };
  expect_rows<f16, f32>(rows, 0);
  expect_rows<f16, f64>(rows, 0);
  expect_rows<f16, f16>(rows, 0);
  expect_rows<f32, f64>(rows, 0);
}

TEST(FloatToFloat, Float16ToFloat16KeepsEveryBit) {
  // Results are compared by bits rather than value, so NaN payloads and the sign of zero must
  // survive unchanged.
  const std::vector<f16> source{f16{0x7d01}, f16{0xfe3f}, f16{0x8000}, f16{0x0001}};  // a signalling NaN among them
  for (RoundingMode mode : kModes) {
    std::vector<f16> target(source.size());
    ASSERT_FALSE(cast(source, target, CastOptions<f16, f16>{{}, mode, std::nullopt}).has_value());
    for (std::size_t i = 0; i < source.size(); ++i) EXPECT_EQ(target[i].bits, source[i].bits);
    // Through the map path too: an unmapped element is still copied bit for bit.
    const CastOptions<f16, f16> mapped{{{from_double<f16>(5), from_double<f16>(6)}}, mode, std::nullopt};
    ASSERT_FALSE(cast(source, target, mapped).has_value());
    for (std::size_t i = 0; i < source.size(); ++i) EXPECT_EQ(target[i].bits, source[i].bits);
  }
}

TEST(FloatToFloat, MapComesBeforeTheOverflowCheck) {
  // Without the map, 1e39 under NearestEven with no range would fail, so success shows the map is
  // consulted first. 2.0 matches no entry and converts normally.
  const std::vector<f64> source{1e39, kNaN, -kNaN, -0.0, 2.0};
  std::vector<f32> target(source.size());
  const CastOptions<f64, f32> options{
      {{1e39, 5.0f}, {-kNaN, 6.0f}, {kNaN, 7.0f}, {0.0, 8.0f}}, RoundingMode::NearestEven, std::nullopt};
  ASSERT_FALSE(cast(source, target, options).has_value());
  EXPECT_EQ(target, (std::vector<f32>{5, 6, 6, 8, 2}));  // every NaN takes the first NaN entry; -0 finds +0
}

TEST(FloatToFloat, AFailureLeavesTheRestUntouched) {
  // 1e6 exceeds 65504. Elements 0 and 1 are written, while the failing element and the one after
  // it keep -7.
  const std::vector<f32> source{1.5f, 65504.0f, 1e6f, 2.0f};
  std::vector<f16> target(source.size(), from_double<f16>(-7));
  // The same target serves both settings; its -7s survive the first pass because a failure never
  // writes them.
  for (const Range& range : {Range{}, Range{OutOfRangeMode::Wrap}}) {
    const CastResult result = cast(source, target, CastOptions<f32, f16>{{}, RoundingMode::NearestEven, range});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->fmt(),
              "Value 1000000 out of range [-65504, 65504]. Set out_of_range='clamp' or "
              "out_of_range='wrap' to handle this.");
    EXPECT_EQ(to_double(target[0]), 1.5);
    EXPECT_EQ(to_double(target[1]), 65504);
    EXPECT_EQ(to_double(target[2]), -7);
    EXPECT_EQ(to_double(target[3]), -7);
  }
}

TEST(FloatToFloat, ConvertsOnlyTheShorterLength) {
  const std::vector<f64> source{1, 2, 3, 4, 5};
  // Only the first three source elements are converted; 4 and 5 are ignored.
  std::vector<f32> target(3, -1.0f);
  ASSERT_FALSE(cast(source, target, CastOptions<f64, f32>{{}, RoundingMode::TowardsZero, std::nullopt}).has_value());
  EXPECT_EQ(target, (std::vector<f32>{1, 2, 3}));
  // Two empty runs convert with no error.
  std::vector<f16> empty;
  ASSERT_FALSE(
      cast(std::vector<f16>{}, empty, CastOptions<f16, f16>{{}, RoundingMode::NearestEven, std::nullopt}).has_value());
}

}  // namespace
}  // namespace tessaline
