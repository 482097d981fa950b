// binary64 -> binary16 in one rounding (f64_to_f16), against fixed values, the exact model and
// the binary32 narrowing wherever the binary64 value is itself a binary32 value.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "exact_float.hpp"
#include "float16/float16_soft.hpp"

namespace tessaline {
namespace {

// Reinterprets a double's bits as an integer, so the tests can step to neighbouring binary64
// values by adding or subtracting one from the pattern; for positive values, plus one is the next
// larger double.
std::uint64_t bits64(double d) { return std::bit_cast<std::uint64_t>(d); }
// Inverse of bits64. It also builds NaNs with a chosen payload and sign from a raw pattern.
double double_of(std::uint64_t b) { return std::bit_cast<double>(b); }

// One fixed conversion: a binary64 input, the binary16 bit pattern it must give, and a note
// printed when it differs.
struct Case {
  double input;
  std::uint16_t output;
  const char* what;
};

// 65520 is the midpoint between 65504 and the next step 65536, so ties-to-even sends it to
// infinity. Several inputs sit just off a tie, where a first rounding to binary32 would land
// exactly on the tie. In the NaN rows, the top ten significand bits are kept and the quiet bit is
// set.
const Case kCases[] = {
    {65504.0, 0x7bff, "largest finite"},
    {65519.999, 0x7bff, "below the midpoint stays finite (binary32 would reach 65520 first)"},
    {65520 - 0x1p-10, 0x7bff, "likewise"},
    {65520 - 0x1p-37, 0x7bff, "the largest binary64 below 65520"},
    {65520.0, 0x7c00, "the midpoint overflows"},
    {-65520.0, 0xfc00, "negative midpoint"},
    {1e300, 0x7c00, "far above"},
    {-std::numeric_limits<double>::infinity(), 0xfc00, "-inf"},
    {1 + 0x1p-11 + 0x1p-30, 0x3c01, "just above a tie rounds up (binary32 would make it the tie)"},
    {1 + 0x1p-11, 0x3c00, "a tie goes to even 1"},
    {1 + 0x3p-11, 0x3c02, "a tie goes to even 1 + 2^-9"},
    {1 + 0x1p-11 - 0x1p-52, 0x3c00, "just below a tie"},
    {0x1p-25, 0x0000, "half the smallest subnormal ties to zero"},
    {0x1p-25 + 0x1p-48, 0x0001, "just above it rounds up"},
    {double_of(bits64(0x1p-25) + 1), 0x0001, "the next binary64 above it too"},
    {-0x1p-25, 0x8000, "negative tie to zero"},
    {0x3p-25, 0x0002, "1.5 subnormal steps tie to even 2"},
    {0x1p-14 - 0x1p-60, 0x0400, "just below the smallest normal rounds up to it"},
    {1e-300, 0x0000, "tiny"},
    {-1e-300, 0x8000, "tiny negative keeps its sign"},
    {-0.0, 0x8000, "negative zero"},
    {2047.5, 0x6800, "a tie whose rounding carries into the exponent"},
    {double_of(0x7ff8000000000000), 0x7e00, "the default quiet NaN"},
    {double_of(0xfff8000000000000), 0xfe00, "NaN with the sign bit"},
    {double_of(0x7ff0000000000001), 0x7e00, "signalling NaN, low payload lost, made quiet"},
    {double_of(0x7ff4000000000000), 0x7f00, "signalling NaN keeps its top payload bit"},
    {double_of(0xfff0040000000000), 0xfe01, "lowest kept payload bit"},
    {double_of(0x7fffffffffffffff), 0x7fff, "all payload bits"},
};

TEST(Float64ToFloat16, KnownValues) {
  // Prints the row's note and its input, so a failing row can be found among the list.
  for (const Case& c : kCases) EXPECT_EQ(f64_to_f16(c.input).bits, c.output) << c.what << " (" << c.input << ")";
}

// Reference result: x's exact dyadic value, rounded once to the binary16 grid with nearest-even by
// the exact-model helpers.
std::uint16_t model(double x) {
  return static_cast<std::uint16_t>(exact::round_bits<f16>(exact::dyadic_of(x), RoundingMode::NearestEven));
}

// Every float16 value, the midpoints between neighbours and the binary64 values around both,
// and random binary64 values over float16's whole range, against the exact model.
TEST(Float64ToFloat16, MatchesTheExactModel) {
  // h takes every finite non-negative binary16 pattern; 0x7c00 is +infinity and is left out.
  for (std::uint32_t h = 0; h < 0x7c00; ++h) {
    const double v = exact::to_double(f16{static_cast<std::uint16_t>(h)});
    // Past 0x7bff (65504), 65536 is the next grid step, so the midpoint taken there is 65520, the
    // overflow threshold.
    const double next = h == 0x7bff ? 65536.0 : exact::to_double(f16{static_cast<std::uint16_t>(h + 1)});
    // Midpoints of neighbouring binary16 values need few bits, so (v + next) / 2 is exact in
    // binary64.
    for (double anchor : {v, (v + next) / 2}) {
      // Steps up to two binary64 patterns either side of each anchor, which covers the value, its
      // tie and their neighbours.
      for (int d = -2; d <= 2; ++d) {
        const double x = double_of(bits64(anchor) + d);
        if (anchor == 0 && d < 0) continue;  // below +0 the patterns are NaNs
        ASSERT_EQ(f64_to_f16(x).bits, model(x)) << x;
        // The negated input checks the negative half with the same anchors.
        ASSERT_EQ(f64_to_f16(-x).bits, model(-x)) << -x;
      }
    }
  }
  // A fixed seed makes the random inputs repeat from run to run.
  std::mt19937_64 rng(0xf64f16);
  for (int i = 0; i < 200000; ++i) {
    const int exponent = static_cast<int>(rng() % 48) - 30;  // 2^-30 .. 2^17
    // The top 52 bits of a random word give a fraction in [0, 1) in steps of 2^-52, so 1 +
    // fraction can be any binary64 significand. It is then scaled by 2^exponent and given a random
    // sign.
    const double x = std::ldexp(1.0 + static_cast<double>(rng() >> 12) * 0x1p-52, exponent) * ((rng() & 1) ? -1 : 1);
    ASSERT_EQ(f64_to_f16(x).bits, model(x)) << x;
  }
}

// A binary64 that is a binary32 value rounds exactly as that binary32 does.
TEST(Float64ToFloat16, AgreesWithTheBinary32NarrowingOnBinary32Values) {
  std::mt19937_64 rng(0xf32f16);
  for (int i = 0; i < 400000; ++i) {
    // Every 32-bit pattern is a float, including infinities, subnormals and NaN payloads. Widening
    // to double is exact, so both narrowings see the same value.
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));  // NaNs included
    ASSERT_EQ(f64_to_f16(static_cast<double>(f)).bits, f32_to_f16_soft(f).bits)
        << std::hex << std::bit_cast<std::uint32_t>(f);
  }
}

}  // namespace
}  // namespace tessaline
