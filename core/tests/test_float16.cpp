/*
 * Checks the float16 narrowing and widening functions against a model built only from the binary16
 * bit fields. Each body is listed with its narrowing and widening functions, and the F16C one runs
 * only where cpu_features reports F16C. A table of hand-picked cases is checked against both
 * bodies and against the model, so the model is itself tested before the software body is compared
 * with it over a stride and dense edge neighbourhoods. The F16C and software narrowings are then
 * compared over all 2^32 inputs across threads, and every one of the 65536 half patterns is
 * checked for widening and for the predicates.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "levels/kernels.hpp"
#include "tessaline/cpu_features.hpp"
#include "float16/float16_soft.hpp"

namespace tessaline {
namespace {

using NarrowFn = float16 (*)(float);
using WidenFn = float (*)(float16);

// Inputs are written as binary32 bit patterns so that neighbours can be reached by integer steps:
// for a positive float, bits_of(x) + 1 is the next float up.
std::uint32_t bits_of(float f) { return std::bit_cast<std::uint32_t>(f); }
float float_of(std::uint32_t bits) { return std::bit_cast<float>(bits); }

struct Body {
  const char* name;
  NarrowFn narrow;
  WidenFn widen;
  bool needs_f16c;
};

const Body kBodies[] = {
    {"soft", f32_to_f16_soft, f16_to_f32_soft, false},
    {"f16c", f16c::narrow, f16c::widen, true},
};

// The software body always runs; the F16C body runs only when the processor reports the feature.
bool usable(const Body& body) { return !body.needs_f16c || cpu_features().f16c; }

// The value of a non-NaN binary16, built from its fields with ldexp; shares nothing with the
// bodies under test.
double half_value(std::uint16_t h) {
  // Worked values: 0x3c00 has exponent 15 and fraction 0, so 1024 * 2^(15-25) = 1; 0x7bff has
  // exponent 30 and fraction 1023, so 2047 * 2^5 = 65504; 0x0001 is a subnormal, 1 * 2^-24.
  const int exponent = (h >> 10) & 0x1f;
  const int fraction = h & 0x3ff;
  const double sign = (h & 0x8000) ? -1.0 : 1.0;
  if (exponent == 0x1f) return sign * std::numeric_limits<double>::infinity();
  if (exponent == 0) return sign * std::ldexp(fraction, -24);
  return sign * std::ldexp(1024 + fraction, exponent - 25);
}

// Nearest binary16 to a non-NaN binary32, ties to even, by search over the exact values of
// the finite binary16 magnitudes; from 65520 (half a step above 65504) the result is infinite.
std::uint16_t nearest_half_model(float f) {
  // The sign comes from signbit, so -0.0 yields 0x8000 rather than 0x0000.
  const auto sign = static_cast<std::uint16_t>(std::signbit(f) ? 0x8000 : 0);
  const double m = std::fabs(static_cast<double>(f));
  // 65520 lies halfway between 65504 (0x7bff, odd) and the next step, 65536. Ties go to even, so
  // values from 65520 upward become 0x7c00, the infinity pattern.
  if (m >= 65520.0) return sign | 0x7c00;
  // For non-negative patterns up to 0x7bff, the value rises with the bit pattern, so binary search
  // applies. lo = 0 is always valid because its value, 0, is never above m.
  std::uint16_t lo = 0, hi = 0x7bff;  // largest magnitude not above m is in [lo, hi]
  while (lo < hi) {
    // mid rounds up so that lo = mid always advances and the loop ends with lo == hi.
    const auto mid = static_cast<std::uint16_t>((lo + hi + 1) / 2);
    if (half_value(mid) <= m)
      lo = mid;
    else
      hi = static_cast<std::uint16_t>(mid - 1);
  }
  const std::uint16_t below = lo;
  if (half_value(below) == m) return sign | below;
  // When below is 0x7bff, above is 0x7c00 and half_value returns infinity, so d_above is infinite
  // and below wins.
  const auto above = static_cast<std::uint16_t>(below + 1);  // may be 0x7c00 only past 65520, excluded above
  const double d_below = m - half_value(below);
  const double d_above = half_value(above) - m;
  if (d_below < d_above) return sign | below;
  if (d_above < d_below) return sign | above;
  // On an exact tie the pattern with a clear low bit wins. For example, 3 * 2^-25 lies 2^-25 from
  // both 0x0001 and 0x0002, so it goes to 0x0002.
  return sign | ((below & 1) ? above : below);
}

struct NarrowCase {
  std::uint32_t input;
  std::uint16_t output;
  const char* what;
};

// NaN rows expect the sign kept, the top ten binary32 fraction bits moved down by 13, and 0x200
// forced on. For example, 0x7fa00000 has fraction 0x200000, which becomes 0x100 | 0x200, giving
// 0x7f00. The 2047.5 row is a tie between 2047 (0x67ff, odd) and 2048, so it goes to 0x6800.
const NarrowCase kNarrowCases[] = {
    {bits_of(65504.0f), 0x7bff, "largest finite"},
    {bits_of(65519.0f), 0x7bff, "below the midpoint"},
    {bits_of(65520.0f), 0x7c00, "the midpoint overflows"},
    {bits_of(-65520.0f), 0xfc00, "negative midpoint"},
    {bits_of(1e30f), 0x7c00, "far above"},
    {0x7f800000, 0x7c00, "+inf"},
    {0xff800000, 0xfc00, "-inf"},
    {bits_of(0x1p-25f), 0x0000, "half the smallest subnormal ties to zero"},
    {bits_of(-0x1p-25f), 0x8000, "negative tie to zero"},
    {bits_of(0x1p-25f) + 1, 0x0001, "just above the tie"},
    {bits_of(0x1p-24f), 0x0001, "smallest subnormal"},
    {bits_of(0x3p-25f), 0x0002, "1.5 subnormal steps tie to even 2"},
    {bits_of(0x5p-25f), 0x0002, "2.5 subnormal steps tie to even 2"},
    {bits_of(0x1p-14f), 0x0400, "smallest normal"},
    {bits_of(0x1p-14f) - 1, 0x0400, "just below the smallest normal rounds up to it"},
    {bits_of(0x1.ff8p-15f), 0x03ff, "largest subnormal"},
    {0x00000001, 0x0000, "binary32 subnormal"},
    {0x80000001, 0x8000, "negative binary32 subnormal"},
    {bits_of(1.0f), 0x3c00, "one"},
    {bits_of(1.0f + 0x1p-11f), 0x3c00, "tie between 1 and 1+2^-10 goes to even 1"},
    {bits_of(1.0f + 0x3p-11f), 0x3c02, "tie goes to even 1+2^-9"},
    {bits_of(1.0f + 0x1p-11f) + 1, 0x3c01, "above the tie"},
    {bits_of(2047.5f), 0x6800, "a tie whose rounding carries into the exponent"},
    {bits_of(-0.0f), 0x8000, "negative zero"},
    {0x00000000, 0x0000, "positive zero"},
    {0x7fc00000, 0x7e00, "the default quiet NaN"},
    {0xffc00000, 0xfe00, "NaN with the sign bit"},
    {0x7f800001, 0x7e00, "signalling NaN, low payload lost, made quiet"},
    {0x7fa00000, 0x7f00, "signalling NaN keeps its top payload bit"},
    {0xff802000, 0xfe01, "lowest kept payload bit"},
    {0x7fffffff, 0x7fff, "all payload bits"},
};

TEST(Float16Narrow, KnownValues) {
  for (const auto& body : kBodies) {
    if (!usable(body)) continue;
    for (const auto& c : kNarrowCases) {
      EXPECT_EQ(body.narrow(float_of(c.input)).bits, c.output)
          << body.name << ": " << c.what << " (input 0x" << std::hex << c.input << ")";
    }
  }
}

// NaN rows are skipped because the model takes only non-NaN input. Passing here backs the model's
// use as the reference in the next test.
TEST(Float16Narrow, KnownValuesAgreeWithTheNearestModel) {
  for (const auto& c : kNarrowCases) {
    if (std::isnan(float_of(c.input))) continue;
    EXPECT_EQ(nearest_half_model(float_of(c.input)), c.output) << c.what;
  }
}

// Every binary32 around the range edges, plus a stride through all of them, against the model.
TEST(Float16Narrow, SoftwareBodyMatchesTheNearestModel) {
  std::vector<std::uint32_t> inputs;
  // A stride of 65537 (2^16 + 1) yields about 65536 samples spread over every pattern and changes
  // both 16-bit halves at each step.
  for (std::uint64_t x = 0; x < (std::uint64_t{1} << 32); x += 65537) inputs.push_back(static_cast<std::uint32_t>(x));
  for (std::uint32_t edge :
       {bits_of(0x1p-25f), bits_of(0x1p-24f), bits_of(0x1p-14f), bits_of(1.0f), bits_of(65504.0f), bits_of(65520.0f)}) {
    // Takes 4095 patterns on each side of every edge. Negative inputs come later by flipping the
    // sign bit, so both signs are covered.
    for (std::uint32_t d = 0; d < 4096; ++d) {
      inputs.push_back(edge - d);
      inputs.push_back(edge + d);
    }
  }
  for (std::uint32_t in : inputs) {
    for (std::uint32_t sign : {0u, 0x80000000u}) {
      const float f = float_of(in ^ sign);
      // Skips NaN patterns from the stride because the model is not defined for them.
      if (std::isnan(f)) continue;
      ASSERT_EQ(f32_to_f16_soft(f).bits, nearest_half_model(f)) << "input 0x" << std::hex << (in ^ sign);
    }
  }
}

// Compares the two narrowing bodies over [begin, end) of the binary32 bit patterns with the
// given stride; returns the first disagreement's input, or end when there is none.
std::uint64_t first_narrow_mismatch(std::uint64_t begin, std::uint64_t end, std::uint64_t stride) {
  // x is 64-bit, so an end of 2^32 is reachable without the counter wrapping to zero.
  for (std::uint64_t x = begin; x < end; x += stride) {
    const float f = float_of(static_cast<std::uint32_t>(x));
    if (f32_to_f16_soft(f).bits != f16c::narrow(f).bits) return x;
  }
  return end;
}

TEST(Float16Narrow, F16cAndSoftwareBodiesAgreeOnEveryInput) {
  if (!cpu_features().f16c) GTEST_SKIP() << "processor has no F16C";
#if defined(__SANITIZE_ADDRESS__)
  const std::uint64_t stride = 251;  // instrumented code is too slow for all 2^32 inputs
#else
  const std::uint64_t stride = 1;
#endif
  constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
  // hardware_concurrency may return 0, so the worker count is clamped to at least one, and to at
  // most eight.
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  const std::uint64_t chunk = kAll / workers;
  std::vector<std::uint64_t> mismatch(workers, kAll);
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    const std::uint64_t begin = w * chunk;
    // The last worker runs up to kAll, so a remainder of kAll / workers is not dropped.
    const std::uint64_t end = w + 1 == workers ? kAll : begin + chunk;
    // Start each chunk on the stride's grid so the strided sample stays evenly spread.
    const std::uint64_t first = (begin + stride - 1) / stride * stride;
    // Each thread writes only its own slot, so no lock is needed. Its "no mismatch" result (end)
    // is turned into kAll so that the slots share one sentinel.
    threads.emplace_back([&mismatch, w, first, end] {
      const std::uint64_t m = first_narrow_mismatch(first, end, stride);
      mismatch[w] = m == end ? kAll : m;
    });
  }
  for (auto& t : threads) t.join();
  // Chunks are in ascending order and each reports its first mismatch, so the minimum is the
  // lowest failing pattern overall.
  const std::uint64_t first = *std::min_element(mismatch.begin(), mismatch.end());
  if (first != kAll) {
    const float f = float_of(static_cast<std::uint32_t>(first));
    FAIL() << "input 0x" << std::hex << first << ": soft 0x" << f32_to_f16_soft(f).bits << ", f16c 0x"
           << f16c::narrow(f).bits;
  }
}

TEST(Float16Widen, EveryHalfWidensExactly) {
  for (const auto& body : kBodies) {
    if (!usable(body)) continue;
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
      const float16 half{static_cast<std::uint16_t>(h)};
      const float wide = body.widen(half);
      const std::uint32_t wide_bits = bits_of(wide);
      // A NaN must keep its sign and its ten payload bits in the top of the fraction, with 0x200
      // forced on, and leave the low 13 bits zero.
      if (is_nan(half)) {
        // Sign and payload kept in the top fraction bits; the result is quiet.
        ASSERT_TRUE(std::isnan(wide)) << body.name << std::hex << " 0x" << h;
        ASSERT_EQ(wide_bits >> 31, h >> 15) << body.name << std::hex << " 0x" << h;
        ASSERT_EQ((wide_bits >> 13) & 0x3ffu, (h & 0x3ffu) | 0x200u) << body.name << std::hex << " 0x" << h;
        ASSERT_EQ(wide_bits & 0x1fffu, 0u) << body.name << std::hex << " 0x" << h;
      } else {
        // The exact double comparison also covers the infinities. The separate signbit check is
        // needed because 0.0 == -0.0 compares true.
        ASSERT_EQ(static_cast<double>(wide), half_value(static_cast<std::uint16_t>(h)))
            << body.name << std::hex << " 0x" << h;
        ASSERT_EQ(std::signbit(wide), (h & 0x8000) != 0) << body.name << std::hex << " 0x" << h;
        // Exact widening round-trips through narrowing.
        ASSERT_EQ(body.narrow(wide).bits, h) << body.name << std::hex << " 0x" << h;
      }
    }
  }
}

TEST(Float16Widen, F16cAndSoftwareBodiesAgreeBitForBit) {
  if (!cpu_features().f16c) GTEST_SKIP() << "processor has no F16C";
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    const float16 half{static_cast<std::uint16_t>(h)};
    // Results are compared as bits, so NaN payloads and the signs of zeros must match too.
    ASSERT_EQ(bits_of(f16_to_f32_soft(half)), bits_of(f16c::widen(half))) << std::hex << "0x" << h;
  }
}

TEST(Float16Predicates, ClassifyBitPatterns) {
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    const float16 half{static_cast<std::uint16_t>(h)};
    // NaNs get v = 0 only to avoid passing them to half_value, whose input must be non-NaN. The
    // next check expects is_zero false for them anyway.
    const double v = is_nan(half) ? 0.0 : half_value(static_cast<std::uint16_t>(h));
    ASSERT_EQ(is_nan(half), ((h >> 10) & 0x1f) == 0x1f && (h & 0x3ff) != 0) << h;
    // Both 0x0000 and 0x8000 must count as zero.
    ASSERT_EQ(is_zero(half), !is_nan(half) && v == 0.0) << h;
  }
}

}  // namespace
}  // namespace tessaline
