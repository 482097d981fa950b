// The block loops of the floating targets under the directed modes and nearest-away, at every
// instruction level this processor can run, called directly, against the element rule (a
// one-element run takes no block loop, and the exact model tests check that rule): runs at odd
// addresses between canaries, of every length up to a few blocks and a long one, with values at
// and around the target's ties, and with elements that fail or are special at every position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "bits.hpp"
#include "conversions/float_to_float.hpp"
#include "conversions/int_to_float.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using testing::bits_of;
using testing::from_bits;

constexpr std::size_t kB = kFloatTargetBlock;
constexpr unsigned char kCanary = 0xc3;

struct LevelLoop {
  std::string name;
  RoundingMode mode;
  std::optional<OutOfRangeMode> range;
  Loop loop;
};


// The element rule of one value: its stored element, or its error.
template <class S, class D>
CastResult one_element(S x, D& out, RoundingMode mode, std::optional<OutOfRangeMode> range) {
  const CastOptions<S, D> options{{}, mode, range};
  return convert<S, D>(SourceRun<S>(&x, 1), TargetRun<D>(&out, 1), options);
}

// A source run at an odd address and a target run at an odd address between canary bytes.
template <class S, class D>
struct Runs {
  std::vector<unsigned char> source_bytes, target_bytes;
  explicit Runs(const std::vector<S>& values)
      : source_bytes(values.size() * sizeof(S) + 1), target_bytes(values.size() * sizeof(D) + 34, kCanary) {
    if (!values.empty()) std::memcpy(source_bytes.data() + 1, values.data(), values.size() * sizeof(S));
  }
  const std::byte* source() const { return reinterpret_cast<const std::byte*>(source_bytes.data() + 1); }
  std::byte* target() { return reinterpret_cast<std::byte*>(target_bytes.data() + 17); }
  D at(std::size_t i) const {
    D v;
    std::memcpy(&v, target_bytes.data() + 17 + i * sizeof(D), sizeof(D));
    return v;
  }
  // Every byte but those of the first `written` elements still holds the canary.
  bool untouched_from(std::size_t written) const {
    for (std::size_t b = 0; b < target_bytes.size(); ++b)
      if ((b < 17 || b >= 17 + written * sizeof(D)) && target_bytes[b] != kCanary) return false;
    return true;
  }
};

// A level's loop on `values`: it stops at the start of the first block holding an element that
// the element rule fails (or at the last, partial block), writes exactly the elements before
// that as the element rule does, and nothing else.
template <class S, class D>
void check_loop(const LevelLoop& level, const std::vector<S>& values) {
  const std::size_t n = values.size();
  std::size_t first_failing = n;
  std::vector<D> want(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (one_element<S, D>(values[i], want[i], level.mode, level.range)) {
      first_failing = i;
      break;
    }
  }
  Runs<S, D> runs(values);
  const LoopEnd end = level.loop(runs.source(), runs.target(), n);
  const std::string where = std::string(ElementTraits<S>::name) + "->" + std::string(ElementTraits<D>::name) + " " +
                            level.name + " n " + std::to_string(n);
  ASSERT_EQ(end.index, first_failing / kB * kB) << where;
  ASSERT_EQ(end.stop, end.index == n ? LoopStop::Done : LoopStop::Left) << where;
  for (std::size_t i = 0; i < end.index; ++i)
    ASSERT_EQ(bits_of(runs.at(i)), bits_of(want[i])) << where << " element " << i;
  ASSERT_TRUE(runs.untouched_from(end.index)) << where;
}

// Values around D's grid: a random finite value g of D, its neighbour towards zero h, and their
// midpoint, with its neighbours in S, or an integer source's values of that kind (a random
// significand shifted, with half a step added and one either side). Never beyond D's range.
template <class S, class D>
S plain_value(std::mt19937_64& rng) {
  if constexpr (std::is_integral_v<S>) {
    // Significands one bit longer than D's, so that half of them are ties; for float16 mostly
    // within its range.
    constexpr int width = std::numeric_limits<S>::digits;
    constexpr int precision = std::is_same_v<D, f16> ? 11 : std::is_same_v<D, f32> ? 24 : 53;
    constexpr int reach = std::is_same_v<D, f16> ? std::min(width, 18) : width;
    constexpr int top_bits = std::min(precision + 1, reach);
    const int shift = reach > top_bits ? static_cast<int>(rng() % static_cast<unsigned>(reach - top_bits + 1)) : 0;
    std::uint64_t v = (rng() & ((std::uint64_t{1} << top_bits) - 1)) << shift;
    if (shift > 0 && rng() % 2) v += std::uint64_t{1} << (shift - 1);
    v += static_cast<std::uint64_t>(static_cast<int>(rng() % 3) - 1);
    if (rng() % 4 == 0) v >>= rng() % static_cast<unsigned>(reach);
    if (rng() % 8 == 0) v = rng();  // anything
    S x = static_cast<S>(v);
    if (std::is_signed_v<S> && rng() % 2) x = static_cast<S>(std::uint64_t{0} - static_cast<std::uint64_t>(x));
    return x;
  } else {
    using Wide = std::conditional_t<std::is_same_v<S, f64>, double, float>;
    const auto widen = [](D y) -> double {
      if constexpr (std::is_same_v<D, f16>) {
        return static_cast<double>(f16_to_f32_soft(y));
      } else {
        return static_cast<double>(y);
      }
    };
    D g;
    do {
      g = from_bits<D>(rng());
    } while (!std::isfinite(widen(g)));
    auto b = bits_of(g);
    if ((b & static_cast<decltype(b)>(~(decltype(b){1} << (sizeof(D) * 8 - 1)))) != 0) --b;  // towards zero
    const D h = from_bits<D>(b);
    const double gd = widen(g), hd = widen(h);
    Wide x = static_cast<Wide>(gd);
    switch (rng() % 4) {
      case 0: break;
      case 1: x = static_cast<Wide>((gd + hd) / 2); break;
      case 2: x = std::nextafter(static_cast<Wide>((gd + hd) / 2), Wide(gd)); break;
      default: x = std::nextafter(static_cast<Wide>((gd + hd) / 2), Wide(hd)); break;
    }
    return x;
  }
}

// Elements that fail under some mode with Check, or that every loop must treat specially.
template <class S>
std::vector<S> special_values() {
  if constexpr (std::is_integral_v<S>) {
    using L = std::numeric_limits<S>;
    std::vector<S> v{L::max(), L::min(), S(0), static_cast<S>(L::max() - 1), static_cast<S>(L::min() + 1), S(1)};
    // float16's edges and the bound the F16C loops pull larger integers to.
    for (long long e : {65504LL, 65519LL, 65520LL, 65521LL, 1LL << 20, (1LL << 20) + 1, 1LL << 32, -65520LL, -70000LL})
      if (static_cast<long long>(static_cast<S>(e)) == e) v.push_back(static_cast<S>(e));
    // float32's and float64's: ties and their neighbours, ties whose even side is the next
    // binade, and values whose nearest binary64 value is a float32 tie that they are not.
    constexpr long long p24 = 1LL << 24, p31 = 1LL << 31, p53 = 1LL << 53, p60 = 1LL << 60, p36 = 1LL << 36;
    for (long long e :
         {p24 - 1, p24 + 1, p24 + 3, -(p24 + 1), p31 - 64, p31 - 65, p31 - 63, -p31 + 64, p31, p53 + 1, p53 + 3,
          -(p53 + 1), p60 + p36, p60 + p36 + 1, p60 + p36 - 1, -(p60 + p36 + 1), 0x7fffffffffffffffLL - (1LL << 38) + 1,
          0x7fffffffffffffffLL - 511, std::numeric_limits<long long>::min() + (1LL << 38) - 1})
      if (static_cast<long long>(static_cast<S>(e)) == e) v.push_back(static_cast<S>(e));
    if constexpr (!std::is_signed_v<S>) {
      constexpr unsigned long long p63 = 1ULL << 63, p39 = 1ULL << 39;
      for (unsigned long long e :
           {(1ULL << 32) - 128, (1ULL << 32) - 129, p63, p63 + p39 + 1, p63 + p39 - 1, ~0ULL - p39 + 1, ~0ULL - 1023})
        if (static_cast<unsigned long long>(static_cast<S>(e)) == e) v.push_back(static_cast<S>(e));
    }
    return v;
  } else {
    using L = std::numeric_limits<S>;
    std::vector<S> v{L::quiet_NaN(),  -L::quiet_NaN(),
                     L::infinity(),   -L::infinity(),
                     L::max(),        -L::max(),
                     S(1e6),          S(-70000.0),
                     S(65520.0),      static_cast<S>(std::nextafter(S(65520.0), S(0))),
                     L::denorm_min(), -L::denorm_min(),
                     S(-0.0)};
    if constexpr (std::is_same_v<S, f64>) {
      // float32's edges: its largest value, the tie above it (which overflows to nearest) and
      // what lies beside; ties at the bottom of its subnormals and at 1; NaNs whose payload is
      // a tie's low bits, and a signalling one.
      for (double d : {0x1.fffffep127, 0x1.ffffffp127, 0x1.fffffefffffffp127, 0x1.ffffff0000001p127, 0x1p-150,
                       0x1.0000000000001p-150, 0x1.fffffffffffffp-151, 0x1.8p-149, 0x1p-149, 0x1p-126, 0x1.000001p0,
                       0x1.0000010000001p0, 0x1.0000030p0, -0x1.000001p0, -0x1p-150, -0x1.ffffffp127})
        v.push_back(d);
      for (std::uint64_t bits : {0x7ff8000010000000ULL, 0xfff0000010000001ULL, 0x7ff0000000000001ULL})
        v.push_back(from_bits<double>(bits));
    }
    return v;
  }
}

template <class S, class D>
void check_loops(const std::vector<LevelLoop>& loops) {
  std::mt19937_64 rng(0x7a12 + sizeof(S) * 37 + sizeof(D) + std::is_integral_v<S>);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 3 * kB + 1; ++n) lengths.push_back(n);
  lengths.push_back(5000);
  for (std::size_t n : lengths) {
    std::vector<S> values(n);
    for (S& x : values) x = plain_value<S, D>(rng);
    for (const LevelLoop& level : loops) check_loop<S, D>(level, values);
  }
  // Each special at every position of a run of three blocks and a tail, amid plain values.
  std::vector<S> base(3 * kB + 5);
  for (S& x : base) x = plain_value<S, D>(rng);
  for (const S& special : special_values<S>()) {
    for (std::size_t p = 0; p < base.size(); ++p) {
      std::vector<S> values = base;
      values[p] = special;
      for (const LevelLoop& level : loops) check_loop<S, D>(level, values);
    }
  }
}

template <RoundingMode::Value Mode>
std::string mode_text() {
  return " mode " + std::to_string(static_cast<int>(Mode));
}

template <class S, class D, RoundingMode::Value Mode>
void add_int_loops(std::vector<LevelLoop>& loops) {
  for (const auto& entry : testing::entries_here(int_to_float_detail::int_to_float_block_loops<S, D, Mode>))
    loops.push_back({entry.name + mode_text<Mode>(), Mode, std::nullopt, entry.loop});
}

template <class S, class D>
void check_int_pair() {
  std::vector<LevelLoop> loops;
  add_int_loops<S, D, RoundingMode::TowardsZero>(loops);
  add_int_loops<S, D, RoundingMode::TowardsPositive>(loops);
  add_int_loops<S, D, RoundingMode::TowardsNegative>(loops);
  add_int_loops<S, D, RoundingMode::NearestAway>(loops);
  check_loops<S, D>(loops);
}

TEST(FloatTargetLevels, IntegersToFloat32AndFloat64) {
  check_int_pair<i32, f32>();
  check_int_pair<u32, f32>();
  check_int_pair<i64, f32>();
  check_int_pair<u64, f32>();
  check_int_pair<i64, f64>();
  check_int_pair<u64, f64>();
}

template <RoundingMode::Value Mode, RangeRule Rule>
void add_f64_f32_loops(std::vector<LevelLoop>& loops) {
  const std::optional<OutOfRangeMode> range =
      Rule == RangeRule::Clamp ? std::optional(OutOfRangeMode::Clamp) : std::nullopt;
  const std::string rule = Rule == RangeRule::Clamp ? " clamp" : " check";
  for (const auto& entry : testing::entries_here(float_to_float_detail::f64_to_f32_block_loops<Mode, Rule>))
    loops.push_back({entry.name + mode_text<Mode>() + rule, Mode, range, entry.loop});
}

TEST(FloatTargetLevels, Float64ToFloat32) {
  std::vector<LevelLoop> loops;
  add_f64_f32_loops<RoundingMode::TowardsZero, RangeRule::Check>(loops);
  add_f64_f32_loops<RoundingMode::TowardsPositive, RangeRule::Check>(loops);
  add_f64_f32_loops<RoundingMode::TowardsNegative, RangeRule::Check>(loops);
  add_f64_f32_loops<RoundingMode::NearestAway, RangeRule::Check>(loops);
  add_f64_f32_loops<RoundingMode::TowardsZero, RangeRule::Clamp>(loops);
  add_f64_f32_loops<RoundingMode::NearestAway, RangeRule::Clamp>(loops);
  check_loops<f64, f32>(loops);
}

template <class S, RoundingMode::Value Mode>
void add_f16_loops(std::vector<LevelLoop>& loops) {
  namespace ff = float_to_float_detail;
  for (const auto& entry : testing::entries_here(ff::to_f16_block_loops<S, Mode, RangeRule::Check>))
    loops.push_back({entry.name + mode_text<Mode>() + " check", Mode, std::nullopt, entry.loop});
  for (const auto& entry : testing::entries_here(ff::to_f16_block_loops<S, Mode, RangeRule::Clamp>))
    loops.push_back({entry.name + mode_text<Mode>() + " clamp", Mode, OutOfRangeMode::Clamp, entry.loop});
}

template <class S, RoundingMode::Value Mode>
void add_int_f16_loop(std::vector<LevelLoop>& loops) {
  for (const auto& entry : testing::entries_here(int_to_float_detail::int_to_f16_block_loops<S, Mode>))
    loops.push_back({entry.name + mode_text<Mode>(), Mode, std::nullopt, entry.loop});
}

template <class S>
void check_int_f16_pair() {
  std::vector<LevelLoop> loops;
  add_int_f16_loop<S, RoundingMode::NearestEven>(loops);
  add_int_f16_loop<S, RoundingMode::TowardsZero>(loops);
  add_int_f16_loop<S, RoundingMode::TowardsPositive>(loops);
  add_int_f16_loop<S, RoundingMode::TowardsNegative>(loops);
  add_int_f16_loop<S, RoundingMode::NearestAway>(loops);
  check_loops<S, f16>(loops);
}

TEST(FloatTargetLevels, IntegersToFloat16ByF16c) {
  if (!testing::f16c_runs_here()) GTEST_SKIP() << "no F16C here";
  check_int_f16_pair<i8>();
  check_int_f16_pair<u8>();
  check_int_f16_pair<i16>();
  check_int_f16_pair<u16>();
  check_int_f16_pair<i32>();
  check_int_f16_pair<u32>();
  check_int_f16_pair<i64>();
  check_int_f16_pair<u64>();
}

TEST(FloatTargetLevels, ToFloat16ByF16c) {
  if (!testing::f16c_runs_here()) GTEST_SKIP() << "no F16C here";
  std::vector<LevelLoop> from_f32, from_f64;
  add_f16_loops<f32, RoundingMode::TowardsZero>(from_f32);
  add_f16_loops<f32, RoundingMode::TowardsPositive>(from_f32);
  add_f16_loops<f32, RoundingMode::TowardsNegative>(from_f32);
  add_f16_loops<f32, RoundingMode::NearestAway>(from_f32);
  add_f16_loops<f64, RoundingMode::NearestEven>(from_f64);
  add_f16_loops<f64, RoundingMode::TowardsZero>(from_f64);
  add_f16_loops<f64, RoundingMode::TowardsPositive>(from_f64);
  add_f16_loops<f64, RoundingMode::TowardsNegative>(from_f64);
  add_f16_loops<f64, RoundingMode::NearestAway>(from_f64);
  check_loops<f32, f16>(from_f32);
  check_loops<f64, f16>(from_f64);
}

}  // namespace
}  // namespace tessaline
