// The direct pairs (identity copies and lossless widenings) and the conversion of runs that share
// memory, both through the engine's one entry per pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "conversions/direct.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using testing::bits_of;
using testing::from_bits;

// The exact value of an element as a long double can hold every value of the direct pairs'
// types exactly (64-bit significand), so "value kept" is a comparison there.
template <class T>
long double exact_value(T x) {
  return static_cast<long double>(x);
}

// Values that cover the source type's extremes, small values and, for floats, the specials.
template <class S>
std::vector<S> sample_values(std::size_t count) {
  std::vector<S> values;
  using L = std::numeric_limits<S>;
  values.push_back(L::lowest());
  values.push_back(L::max());
  values.push_back(S(0));
  values.push_back(S(1));
  if constexpr (L::is_signed) values.push_back(S(-1));
  if constexpr (!L::is_integer) {
    values.push_back(-S(0));
    values.push_back(L::infinity());
    values.push_back(-L::infinity());
    values.push_back(L::quiet_NaN());
    values.push_back(-L::quiet_NaN());
    values.push_back(L::denorm_min());
  }
  std::mt19937_64 rng(7);
  while (values.size() < count) {
    std::uint64_t r = rng();
    S v;
    std::memcpy(&v, &r, sizeof(S));
    values.push_back(v);
  }
  return values;
}

// Lengths around the widening loop's block of 32, written at odd byte offsets.
template <class S, class D>
void check_empty_map_keeps_every_value() {
  for (std::size_t n : {0u, 1u, 7u, 31u, 32u, 33u, 100u}) {
    const std::vector<S> values = sample_values<S>(n);
    std::vector<unsigned char> in(n * sizeof(S) + 1), out(n * sizeof(D) + 3, 0xAB);
    std::memcpy(in.data() + 1, values.data(), n * sizeof(S));
    const CastResult result = convert<S, D>(SourceRun<S>(in.data() + 1, n), TargetRun<D>(out.data() + 1, n), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(out[n * sizeof(D) + 1], 0xAB);
    for (std::size_t i = 0; i < n; ++i) {
      D y;
      std::memcpy(&y, out.data() + 1 + i * sizeof(D), sizeof(D));
      if constexpr (std::is_same_v<S, D>) {
        EXPECT_EQ(bits_of(y), bits_of(values[i])) << "element " << i;  // NaN payloads included
      } else {
        EXPECT_EQ(exact_value(y), exact_value(values[i])) << "element " << i;
      }
    }
  }
}

// Each level's widening loop, called directly whatever the processor would pick, against the
// values the run held, at odd addresses and with canaries on both sides.
template <class S, class D>
void check_each_level_widens_exactly() {
  if constexpr (!std::is_same_v<S, D>) {
    std::vector<std::pair<const char*, Loop>> levels;
    for (const auto& entry : testing::entries_here(direct_widen_loops<S, D>))
      levels.push_back({level_name(entry.level), entry.loop});
    for (const auto& [name, loop] : levels) {
      for (std::size_t n : {0u, 1u, 7u, 31u, 33u, 257u}) {
        const std::vector<S> values = sample_values<S>(n);
        std::vector<unsigned char> in(n * sizeof(S) + 3), out(n * sizeof(D) + 2, 0xCD);
        std::memcpy(in.data() + 3, values.data(), n * sizeof(S));
        loop(reinterpret_cast<const std::byte*>(in.data() + 3), reinterpret_cast<std::byte*>(out.data() + 1), n);
        ASSERT_EQ(out.front(), 0xCD) << name;
        ASSERT_EQ(out.back(), 0xCD) << name;
        for (std::size_t i = 0; i < n; ++i) {
          D y;
          std::memcpy(&y, out.data() + 1 + i * sizeof(D), sizeof(D));
          ASSERT_EQ(exact_value(y), exact_value(values[i])) << name << " element " << i;
        }
      }
    }
  }
}

template <class S, class D>
void check_direct_pair() {
  check_empty_map_keeps_every_value<S, D>();
  check_each_level_widens_exactly<S, D>();
}

struct DirectPair {
  std::string name;
  void (*check)();
};

#define DIRECT_PAIR(S, D) DirectPair{#S "_to_" #D, &check_direct_pair<S, D>},
const DirectPair kDirectPairs[] = {TESSALINE_PAIRS(Any, Direct, DIRECT_PAIR)};
static_assert(std::size(kDirectPairs) == 38);

class DirectPairs : public ::testing::TestWithParam<std::size_t> {};
TEST_P(DirectPairs, EmptyMapKeepsEveryValueAtEveryLevel) { kDirectPairs[GetParam()].check(); }
INSTANTIATE_TEST_SUITE_P(All, DirectPairs, ::testing::Range<std::size_t>(0, std::size(kDirectPairs)),
                         [](const auto& info) { return kDirectPairs[info.param].name; });

TEST(Direct, MapComesFirstAndStoresTargetBitsUnchanged) {
  CastOptions<i16, f32> options;
  options.scalar_map = {{5, 0.5f}, {5, 9.0f}, {-7, std::numeric_limits<float>::infinity()}};
  const std::vector<i16> in = {5, 6, -7, 5};
  std::vector<float> out(4, -1.0f);
  ASSERT_FALSE((convert<i16, f32>(std::span<const i16>(in), std::span<float>(out), options)));
  EXPECT_EQ(out, (std::vector<float>{0.5f, 6.0f, std::numeric_limits<float>::infinity(), 0.5f}));
}

TEST(Direct, FloatIdentityMapMatchesNanAndSignedZero) {
  const double payload_nan = from_bits<double>(0x7ff8000000001234ull);
  const double negative_nan = from_bits<double>(0xfff0000000000001ull);  // signalling, negative
  CastOptions<f64, f64> options;
  // The first NaN source wins for every NaN element; +0 serves -0 too.
  options.scalar_map = {{1.0, 2.0}, {negative_nan, payload_nan}, {std::nan(""), 7.0}, {0.0, -3.0}};
  const std::vector<double> in = {std::nan(""), -0.0, 0.0, 1.0, -std::nan(""), 4.0};
  std::vector<double> out(in.size());
  ASSERT_FALSE((convert<f64, f64>(std::span<const double>(in), std::span<double>(out), options)));
  EXPECT_EQ(bits_of(out[0]), 0x7ff8000000001234ull);
  EXPECT_EQ(out[1], -3.0);
  EXPECT_EQ(out[2], -3.0);
  EXPECT_EQ(out[3], 2.0);
  EXPECT_EQ(bits_of(out[4]), 0x7ff8000000001234ull);
  EXPECT_EQ(out[5], 4.0);
}

TEST(Direct, ConvertsOnlyTheShorterLength) {
  const std::vector<u8> in = {1, 2, 3, 4, 5};
  std::vector<i64> out(3, -1);
  ASSERT_FALSE((convert<u8, i64>(std::span<const u8>(in), std::span<i64>(out), {})));
  EXPECT_EQ(out, (std::vector<i64>{1, 2, 3}));
  std::vector<i64> longer(7, -1);
  ASSERT_FALSE((convert<u8, i64>(std::span<const u8>(in), std::span<i64>(longer), {})));
  EXPECT_EQ(longer, (std::vector<i64>{1, 2, 3, 4, 5, -1, -1}));
}

// convert_separated over one buffer: the result must be what separate arrays give, for a source
// placed before, on and after the target, also when the conversion fails part way.
template <class S, class D>
void check_overlap_as_if_separate(const std::vector<S>& values, const CastOptions<S, D>& options) {
  const std::size_t n = values.size();
  const std::size_t span = n * (sizeof(S) + sizeof(D)) + 16;
  for (std::size_t source_at = 0; source_at <= n * sizeof(D); source_at += sizeof(S) > 1 ? 3 : 1) {
    for (std::size_t target_at : {std::size_t{0}, n * sizeof(S) / 2, std::size_t{5}}) {
      std::vector<unsigned char> buffer(span);
      for (std::size_t i = 0; i < span; ++i) buffer[i] = static_cast<unsigned char>(i * 37 + 11);
      std::memcpy(buffer.data() + source_at, values.data(), n * sizeof(S));

      // The oracle: the same conversion from a copy of the source into the same target bytes.
      std::vector<unsigned char> expected = buffer;
      std::vector<S> copy(values);
      const CastResult want =
          convert<S, D>(std::span<const S>(copy), TargetRun<D>(expected.data() + target_at, n), options);

      const SeparatedResult got = convert_separated<S, D>(SourceRun<S>(buffer.data() + source_at, n),
                                                          TargetRun<D>(buffer.data() + target_at, n), options);
      ASSERT_FALSE(got.out_of_memory);
      ASSERT_EQ(static_cast<bool>(got.cast), static_cast<bool>(want));
      if (want) {
        EXPECT_EQ(got.cast->fmt(), want->fmt());
      }
      // Only the target bytes may differ from the starting buffer, and they as the oracle says.
      for (std::size_t i = 0; i < n * sizeof(D); ++i)
        ASSERT_EQ(buffer[target_at + i], expected[target_at + i])
            << "source at " << source_at << ", target at " << target_at << ", byte " << i;
    }
  }
}

TEST(Separated, OverlappingRunsConvertAsSeparateArrays) {
  std::vector<i32> wide;
  for (int i = 0; i < 40; ++i) wide.push_back(i * 1000 - 7000);
  check_overlap_as_if_separate<i32, i8>(wide,
                                        CastOptions<i32, i8>{{}, RoundingMode::NearestEven, OutOfRangeMode::Wrap});
  check_overlap_as_if_separate<i32, i64>(wide, {});
  CastOptions<i32, i64> mapped;
  mapped.scalar_map = {{0, -1}};
  check_overlap_as_if_separate<i32, i64>(wide, mapped);
  std::vector<u8> narrow(37);
  for (std::size_t i = 0; i < narrow.size(); ++i) narrow[i] = static_cast<u8>(i * 7);
  check_overlap_as_if_separate<u8, u8>(narrow, {});
  check_overlap_as_if_separate<u8, u16>(narrow, {});
}

TEST(Separated, FailingConversionKeepsThePartialWritesOfSeparateArrays) {
  // int32 -> int8 with no out-of-range mode fails at the element 1000, with the elements before it
  // written from the source as it was, not from bytes the conversion itself overwrote.
  std::vector<i32> values = {1, 2, 3, 4, 5, 6, 1000, 8, 9};
  check_overlap_as_if_separate<i32, i8>(values, {});
  std::vector<double> doubles = {0.5, 1.5, 2.5, 260.0, 4.0, 5.0};
  check_overlap_as_if_separate<f64, u8>(doubles, {});
}

TEST(Separated, CoincidingRunsConvertInPlace) {
  std::vector<i32> data = {-5, 70000, 3, -1};
  CastOptions<i32, u32> options{{}, RoundingMode::NearestEven, OutOfRangeMode::Clamp};
  const SeparatedResult got =
      convert_separated<i32, u32>(SourceRun<i32>(data.data(), 4), TargetRun<u32>(data.data(), 4), options);
  ASSERT_FALSE(got.cast);
  EXPECT_EQ(bits_of(data[0]), 0u);
  EXPECT_EQ(bits_of(data[1]), 70000u);
  EXPECT_EQ(bits_of(data[2]), 3u);
  EXPECT_EQ(bits_of(data[3]), 0u);
}

}  // namespace
}  // namespace tessaline
