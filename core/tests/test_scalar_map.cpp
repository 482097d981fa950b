/*
 * Tests find_entry on ScalarMap, which returns the first entry whose source equals the element, or
 * null. Integer sources match exactly. The float cases run one table through float16, float and
 * double, with FloatOf building each width's value from a double or a NaN of chosen sign and
 * payload. The expected rules are: either zero matches a zero source, any NaN matches the first
 * NaN source, and sign and value matter otherwise. The last test compares map_source_equals on
 * halves with equality of their binary32 widenings.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "float16/float16_soft.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {
namespace {

// Index of the entry find_entry returns, or -1 for none.
template <class S, class D>
int found_index(const ScalarMap<S, D>& map, S x) {
  const MapEntry<S, D>* e = find_entry(map, x);
  // The subtraction assumes the returned pointer lies in this map's own contiguous storage.
  return e == nullptr ? -1 : static_cast<int>(e - map.data());
}

TEST(ScalarMapLookup, IntegersMatchExactlyAndTheFirstDuplicateWins) {
  // 5 and -1 each appear twice (indexes 0 and 2, and 1 and 4), so their lookups must return the
  // earlier index; INT64_MIN sits at 3.
  const ScalarMap<i64, u8> map{{5, 1}, {-1, 2}, {5, 3}, {INT64_MIN, 4}, {-1, 5}};
  const struct {
    i64 element;
    int index;
  } cases[] = {{5, 0}, {-1, 1}, {INT64_MIN, 3}, {INT64_MAX, -1}, {4, -1}, {0, -1}};
  for (const auto& c : cases) EXPECT_EQ(found_index(map, c.element), c.index) << c.element;
  EXPECT_EQ(found_index(ScalarMap<i64, u8>{}, i64{5}), -1);
}

// Values and NaNs of one float type, so the same table serves float16, float32 and float64.
template <class F>
struct FloatOf;
template <>
struct FloatOf<float16> {
  static float16 of(double v) { return f32_to_f16_soft(static_cast<float>(v)); }
  static float16 nan(bool negative, std::uint64_t payload) {
    // The sign bit, the all-ones exponent and the payload masked to the 10 fraction bits; a zero
    // payload would make an infinity, so the table passes nonzero ones.
    return {static_cast<std::uint16_t>((negative ? 0xfc00u : 0x7c00u) | (payload & 0x3ffu))};
  }
};
template <>
struct FloatOf<float> {
  static float of(double v) { return static_cast<float>(v); }
  static float nan(bool negative, std::uint64_t payload) {
    // The same layout for binary32, with 23 fraction bits.
    return std::bit_cast<float>((negative ? 0xff800000u : 0x7f800000u) |
                                static_cast<std::uint32_t>(payload & 0x7fffffu));
  }
};
template <>
struct FloatOf<double> {
  static double of(double v) { return v; }
  static double nan(bool negative, std::uint64_t payload) {
    // The same layout for binary64, with 52 fraction bits.
    return std::bit_cast<double>((negative ? 0xfff0000000000000u : 0x7ff0000000000000u) | (payload & 0xfffffffffffffu));
  }
};

template <class F>
void check_float_lookup() {
  using B = FloatOf<F>;
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Entry 1 is a NaN source ahead of a number; the second NaN source must never be chosen.
  const ScalarMap<F, i32> map{
      {B::of(0.0), 10},           {B::nan(true, 0x1), 11}, {B::of(inf), 12},  {B::of(1.5), 13},
      {B::nan(false, 0x200), 14}, {B::of(1.5), 15},        {B::of(-2.0), 16},
  };
  const struct {
    F element;
    int index;
    const char* what;
  } cases[] = {
      {B::of(0.0), 0, "+0 matches +0"},
      {B::of(-0.0), 0, "-0 matches +0"},
      {B::nan(false, 0x200), 1, "quiet NaN matches the first NaN source"},
      {B::nan(true, 0x3), 1, "negative NaN, other payload, same entry"},
      {B::nan(false, 0x1), 1, "signalling NaN, same entry"},
      {B::of(inf), 2, "+inf matches +inf"},
      {B::of(-inf), -1, "-inf does not match +inf"},
      {B::of(1.5), 3, "first of two duplicates"},
      {B::of(-1.5), -1, "sign matters for non-zeros"},
      {B::of(-2.0), 6, "last entry reached"},
      {B::of(2.0), -1, "no entry"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(found_index(map, c.element), c.index) << ElementTraits<F>::name << ": " << c.what;

  // A NaN source never equals a number, and a -0 source matches +0.
  const ScalarMap<F, i32> nan_then_zero{{B::nan(false, 0x200), 1}, {B::of(-0.0), 2}};
  EXPECT_EQ(found_index(nan_then_zero, B::of(0.0)), 1) << ElementTraits<F>::name;
  EXPECT_EQ(found_index(nan_then_zero, B::of(1.0)), -1) << ElementTraits<F>::name;
  const ScalarMap<F, i32> numbers_only{{B::of(0.0), 1}, {B::of(inf), 2}};
  // With no NaN source, a NaN element finds nothing.
  EXPECT_EQ(found_index(numbers_only, B::nan(false, 0x200)), -1) << ElementTraits<F>::name;
}

TEST(ScalarMapLookup, Float16FollowsIeeeEqualityOnBitPatterns) { check_float_lookup<float16>(); }
TEST(ScalarMapLookup, Float32FollowsIeeeEquality) { check_float_lookup<float>(); }
TEST(ScalarMapLookup, Float64FollowsIeeeEquality) { check_float_lookup<double>(); }

TEST(ScalarMapLookup, Float16EqualityAgreesWithBinary32EqualityForAllPairsOfAGrid) {
  // Two halves are equal exactly when their binary32 widenings are: a grid of patterns
  // around zeros, subnormals, infinities and NaNs.
  const std::uint16_t patterns[] = {0x0000, 0x8000, 0x0001, 0x8001, 0x03ff, 0x0400, 0x3c00, 0xbc00,
                                    0x7bff, 0x7c00, 0xfc00, 0x7c01, 0x7e00, 0xfe00, 0x7fff};
  for (std::uint16_t a : patterns) {
    for (std::uint16_t b : patterns) {
      // The reference is == on the soft widenings, which is false for any NaN pair, so
      // map_source_equals must report NaNs unequal. The NaN matching that find_entry shows above
      // therefore does not come from this comparison alone.
      const bool expected = f16_to_f32_soft(float16{a}) == f16_to_f32_soft(float16{b});
      EXPECT_EQ(map_source_equals(float16{a}, float16{b}), expected) << std::hex << a << " " << b;
    }
  }
}

}  // namespace
}  // namespace tessaline
