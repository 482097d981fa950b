// The element loops with either float16 body: a run chooses SoftHalf or F16cHalf once, and both
// must store the same bits and fail the same way. The engine entry takes F16C wherever the
// processor has it, so the software instances are reached here directly.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversions/float_to_float.hpp"
#include "conversions/int_to_float.hpp"
#include "levels_under_test.hpp"

namespace tessaline {
namespace {

using Range = std::optional<OutOfRangeMode>;
constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
// Each case runs with the range mode left unset and with Clamp.
const Range kRanges[] = {std::nullopt, OutOfRangeMode::Clamp};
#if defined(__SANITIZE_ADDRESS__)
constexpr int kStride = 11;  // instrumented code is several times slower: a spread sample
#else
constexpr int kStride = 1;
#endif

// The source type picks the float or the integer conversion at compile time, and Half picks which
// float16 body the loop uses.
template <class S, class D, class Half>
CastResult run(const std::vector<S>& source, std::vector<D>& target, const CastOptions<S, D>& options) {
  const SourceRun<S> in(source.data(), source.size());
  const TargetRun<D> out(target.data(), target.size());
  if constexpr (ElementTraits<S>::is_float) {
    return float_to_float_detail::convert_run<S, D, Half>(in, out, source.size(), options);
  } else {
    return int_to_float_detail::convert_run<S, D, Half>(in, out, source.size(), options);
  }
}

template <class S, class D>
void expect_same_with_both_bodies(const std::vector<S>& values) {
  SCOPED_TRACE(std::string(ElementTraits<S>::name) + " -> " + std::string(ElementTraits<D>::name));
  // Maps values[1] to D{}, so every value list must hold at least two elements.
  const ScalarMap<S, D> map{{values[1], D{}}};
  for (RoundingMode mode : kModes) {
    for (const Range& range : kRanges) {
      for (bool mapped : {false, true}) {
        const CastOptions<S, D> options{mapped ? map : ScalarMap<S, D>{}, mode, range};
        std::vector<D> soft(values.size()), f16c(values.size());
        // Both targets start with the same filler byte, so any elements a body leaves unwritten
        // must be the same ones for the buffers to compare equal.
        std::memset(soft.data(), 0x5a, soft.size() * sizeof(D));
        std::memset(f16c.data(), 0x5a, f16c.size() * sizeof(D));
        const CastResult a = run<S, D, SoftHalf>(values, soft, options);
        const CastResult b = run<S, D, F16cHalf>(values, f16c, options);
        // Both bodies must agree on whether a result is present; when one is, its formatted text
        // must match too.
        ASSERT_EQ(a.has_value(), b.has_value()) << "mode " << int(mode);
        if (a) {
          EXPECT_EQ(a->fmt(), b->fmt());
        }
        // The whole target is compared byte for byte, filler included.
        ASSERT_EQ(std::memcmp(soft.data(), f16c.data(), soft.size() * sizeof(D)), 0) << "mode " << int(mode);
      }
    }
  }
}

TEST(Float16Bodies, SoftwareAndF16cStoreTheSameBits) {
  if (!testing::f16c_runs_here()) GTEST_SKIP() << "processor has no F16C: only the software body runs here";
  std::vector<f16> halves;
  for (std::uint32_t b = 0; b <= 0xffff; b += kStride) halves.push_back(f16{static_cast<std::uint16_t>(b)});
  std::vector<i16> shorts;
  for (std::int32_t v = -32768; v <= 32767; v += kStride) shorts.push_back(static_cast<i16>(v));
  std::mt19937_64 rng(0xb0d1e5);
  std::vector<f32> floats(100000 / kStride);
  std::vector<f64> doubles(100000 / kStride);
  std::vector<i64> longs(100000 / kStride);
  // Taking the pattern modulo 0x47800000 keeps it below the infinity pattern, so each value is
  // finite; the random top bit sets the sign.
  for (auto& f : floats) f = std::bit_cast<f32>(static_cast<std::uint32_t>(rng() % 0x47800000u | (rng() & 1) << 31));
  for (auto& d : doubles)
    d = static_cast<f64>(std::bit_cast<f32>(static_cast<std::uint32_t>(rng() % 0x47800000u))) * 1.0000001;
  // The range [-70000, 69999] reaches past ±65504, so overflowing integers are exercised as well.
  for (auto& l : longs) l = static_cast<i64>(rng() % 140000) - 70000;
  expect_same_with_both_bodies<f16, f16>(halves);
  expect_same_with_both_bodies<f16, f32>(halves);
  expect_same_with_both_bodies<f16, f64>(halves);
  expect_same_with_both_bodies<f32, f16>(floats);
  expect_same_with_both_bodies<f64, f16>(doubles);
  expect_same_with_both_bodies<i16, f16>(shorts);
  expect_same_with_both_bodies<i64, f16>(longs);
}

}  // namespace
}  // namespace tessaline
