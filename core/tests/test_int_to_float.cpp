// Integer -> float: the edge cases by mode, the map rule and the slice contract.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "exact_float.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using exact::to_double;

constexpr double kInf = std::numeric_limits<double>::infinity();
// 2^53, 2^63 and 2^64 are exact in binary64, so expected values built from them plus or minus
// small powers of two stay exact.
constexpr double k53 = 0x1p53;
constexpr double k63 = 0x1p63;
constexpr double k64 = 0x1p64;
// The order matters: expect_rows uses index m both to pick kModes[m] and to read Row::by_mode[m].
constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
// nullopt stands for an absent out-of-range setting and is tried alongside Clamp and Wrap.
const std::optional<OutOfRangeMode> kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};

// x, then the stored value under NearestEven, TowardsZero, TowardsPositive, TowardsNegative,
// NearestAway.
template <class T>
SourceRun<T> in(const std::vector<T>& v) {
  return SourceRun<T>(v.data(), v.size());
}
template <class T>
TargetRun<T> out(std::vector<T>& v) {
  return TargetRun<T>(v.data(), v.size());
}

// Names S and D explicitly so the tests need not spell out convert's template arguments.
template <class S, class D>
CastResult cast(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  return convert<S, D>(source, target, options);
}

template <class S>
struct Row {
  S x;
  // Holds one expected value per mode, in kModes order, as doubles; every expected value here is
  // exact in binary64.
  double by_mode[5];
};

template <class S, class D>
void expect_rows(const std::vector<Row<S>>& rows) {
  for (const Row<S>& row : rows) {
    for (int m = 0; m < 5; ++m) {
      // A fresh one-element source and target for each mode, so no earlier result can be mistaken
      // for this one.
      const std::vector<S> source{row.x};
      std::vector<D> target(1);
      // The out-of-range setting plays no part: the same under each.
      for (const std::optional<OutOfRangeMode>& range : kRanges) {
        // The map is empty, so only rounding decides the stored value.
        const CastOptions<S, D> options{{}, kModes[m], range};
        const CastResult result = convert<S, D>(in(source), out(target), options);
        const std::string where = std::string(ElementTraits<S>::name) + " " + std::to_string(row.x) + " -> " +
                                  std::string(ElementTraits<D>::name) + " mode " + std::to_string(m);
        ASSERT_FALSE(result.has_value()) << where;
        // The value and its sign are checked separately because EXPECT_EQ treats -0 and +0 as
        // equal, while infinities still compare equal to themselves.
        const double got = to_double(target[0]);
        EXPECT_EQ(got, row.by_mode[m]) << where;
        EXPECT_EQ(std::signbit(got), std::signbit(row.by_mode[m])) << where;
      }
    }
  }
}

TEST(IntToFloat, Float16EdgesByMode) {
  // f16 has 11 significand bits, so between 2048 and 4096 the spacing is 2. 2049 is a tie between
  // 2048 and 2050: even picks 2048 (significand 1024) and NearestAway picks 2050.
  expect_rows<i16, f16>({
      {0, {0, 0, 0, 0, 0}},  // +0 in every mode
      {2049, {2048, 2048, 2050, 2048, 2050}},
      {-2049, {-2048, -2048, -2048, -2050, -2050}},
      {2051, {2052, 2050, 2052, 2050, 2052}},  // a tie between 2050 and 2052: even is 2052
      {32767, {32768, 32752, 32768, 32752, 32768}},
  });
  // 65504 is the largest f16, and the step above it would be 65536, so the rounding midpoint is
  // 65520. 65535 lies past it and overflows under nearest; 65519 lies below it and overflows only
  // TowardsPositive.
  expect_rows<u16, f16>({
      {65535, {kInf, 65504, kInf, 65504, kInf}},
      {65519, {65504, 65504, kInf, 65504, 65504}},
      {65504, {65504, 65504, 65504, 65504, 65504}},
  });
  // For a negative value TowardsPositive moves toward zero, so -100000 stops at -65504 instead of
  // -inf.
  expect_rows<i32, f16>({
      {-100000, {-kInf, -65504, -65504, -kInf, -kInf}},
      {65520, {kInf, 65504, kInf, 65504, kInf}},  // the midpoint above 65504 overflows
      {-65519, {-65504, -65504, -65504, -kInf, -65504}},
  });
  expect_rows<u64, f16>({
      {std::numeric_limits<u64>::max(), {kInf, 65504, kInf, 65504, kInf}},
  });
  expect_rows<i64, f16>({
      {std::numeric_limits<i64>::min(), {-kInf, -65504, -65504, -kInf, -kInf}},
  });
}

// Decided against the exact integer, also above 2^53 where binary64 would round it first.
TEST(IntToFloat, Float32DecidesAgainstTheExactInteger) {
  // f32 keeps 24 significand bits, so above 2^24 the spacing is 2 and 16777217 = 2^24 + 1 is a
  // tie.
  expect_rows<i32, f32>({
      {16777217, {16777216, 16777216, 16777218, 16777216, 16777218}},
      {-16777217, {-16777216, -16777216, -16777216, -16777218, -16777218}},
      {std::numeric_limits<i32>::max(), {0x1p31, 0x1p31 - 128, 0x1p31, 0x1p31 - 128, 0x1p31}},
  });
  expect_rows<u32, f32>({
      {std::numeric_limits<u32>::max(), {0x1p32, 0x1p32 - 256, 0x1p32, 0x1p32 - 256, 0x1p32}},
  });
  // At 2^53 the f32 spacing is 2^30. Binary64 would already store 2^53 + 1 as 2^53, yet
  // TowardsPositive must give 2^53 + 2^30 because the exact integer lies above 2^53.
  expect_rows<i64, f32>({
      {(i64{1} << 53) + 1, {k53, k53, k53 + 0x1p30, k53, k53}},
      {(i64{1} << 53) + (i64{1} << 29) - 1, {k53, k53, k53 + 0x1p30, k53, k53}},       // not a tie
      {(i64{1} << 53) + (i64{1} << 29), {k53, k53, k53 + 0x1p30, k53, k53 + 0x1p30}},  // a tie
      {(i64{1} << 53) + (i64{1} << 29) + 1, {k53 + 0x1p30, k53, k53 + 0x1p30, k53, k53 + 0x1p30}},
      {std::numeric_limits<i64>::max(), {k63, k63 - 0x1p39, k63, k63 - 0x1p39, k63}},
      {-std::numeric_limits<i64>::max(), {-k63, -(k63 - 0x1p39), -(k63 - 0x1p39), -k63, -k63}},
      {std::numeric_limits<i64>::min(), {-k63, -k63, -k63, -k63, -k63}},
  });
  expect_rows<u64, f32>({
      {std::numeric_limits<u64>::max(), {k64, k64 - 0x1p40, k64, k64 - 0x1p40, k64}},
      {(u64{1} << 63) + 1, {k63, k63, k63 + 0x1p40, k63, k63}},
  });
}

// int64 and uint64 -> float64 honour the mode like every other pair that can round.
TEST(IntToFloat, Float64HonoursTheMode) {
  // At 2^53 the f64 spacing is 2. Just below 2^63 it is 2^10, so TowardsZero takes 2^63 - 1 down
  // to 2^63 - 1024.
  expect_rows<i64, f64>({
      {(i64{1} << 53) + 1, {k53, k53, k53 + 2, k53, k53 + 2}},  // a tie
      {-(i64{1} << 53) - 1, {-k53, -k53, -k53, -k53 - 2, -k53 - 2}},
      {(i64{1} << 53) + 3, {k53 + 4, k53 + 2, k53 + 4, k53 + 2, k53 + 4}},  // a tie: even is 2^53 + 4
      {std::numeric_limits<i64>::max(), {k63, 9223372036854774784.0, k63, 9223372036854774784.0, k63}},
      {(i64{1} << 53), {k53, k53, k53, k53, k53}},
  });
  // Below 2^64 the f64 spacing is 2048, giving 2^64 - 2048. Above 2^63 it is 2048, so 2^63 + 1024
  // is a tie.
  expect_rows<u64, f64>({
      {std::numeric_limits<u64>::max(), {k64, 18446744073709549568.0, k64, 18446744073709549568.0, k64}},
      {(u64{1} << 63) + 1024, {k63, k63, k63 + 2048, k63, k63 + 2048}},  // a tie: even is 2^63
  });
}

TEST(IntToFloat, MappedElementsTakeTheirTargetUnderEveryMode) {
  // 2049 would round differently under each mode, so an unchanged 7 shows that the map is
  // consulted before any rounding.
  const std::vector<i16> source{2049, 2049, 5, -1};
  for (RoundingMode mode : kModes) {
    std::vector<f16> target(source.size());
    // The map holds two entries for 2049, plus one for -1 that gives a raw bit pattern; that bit
    // pattern is later compared by bits rather than by value.
    const CastOptions<i16, f16> options{
        {{2049, exact::from_double<f16>(7)}, {2049, exact::from_double<f16>(8)}, {-1, f16{0x7e01}}},
        mode,
        std::nullopt};
    ASSERT_FALSE(cast(in(source), out(target), options).has_value());
    EXPECT_EQ(to_double(target[0]), 7);  // the first of the two entries wins
    EXPECT_EQ(to_double(target[1]), 7);
    // 5 has no entry and is exact in f16, so it converts normally in every mode.
    EXPECT_EQ(to_double(target[2]), 5);
    EXPECT_EQ(target[3].bits, 0x7e01);  // stored unchanged, NaN payload and all
  }
}

TEST(IntToFloat, ConvertsOnlyTheShorterLength) {
  const std::vector<i32> source{1, 2, 3, 4, 5};
  // Pre-filled with -1 so any element the call did not write still shows -1.
  std::vector<f32> short_target(3, -1.0f);
  const CastOptions<i32, f32> options{{}, RoundingMode::TowardsZero, std::nullopt};
  ASSERT_FALSE(cast(in(source), out(short_target), options).has_value());
  EXPECT_EQ(short_target, (std::vector<f32>{1, 2, 3}));

  std::vector<f32> long_target(5, -1.0f);
  // The source is cut to two elements, so only the first two target elements change and the last
  // three keep -1.
  ASSERT_FALSE(cast(SourceRun<i32>(source.data(), 2), out(long_target), options).has_value());
  EXPECT_EQ(long_target, (std::vector<f32>{1, 2, -1, -1, -1}));

  // Two default-constructed runs are both empty, and the call is expected to succeed.
  ASSERT_FALSE(cast(SourceRun<i32>(), TargetRun<f32>(), options).has_value());
}

}  // namespace
}  // namespace tessaline
