// Results do not depend on the caller's floating-point state. Under denormals-are-zero with
// flush-to-zero, under each of the three other SSE rounding directions and under 53-bit x87
// precision, every pair of the table, under every mode, range rule and with and without a scalar
// map, stores the bits that the default state gives, and gives the caller's control bits back.
// ctest runs this file once more at each lower TESSALINE_LEVEL, so every level's loops are met.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bits.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/float16.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using testing::from_bits;

struct Environment {
  const char* name;
  unsigned mxcsr;        // control bits; flags clear
  std::uint16_t x87_cw;  // the x87 control word
};

constexpr unsigned kDefaultMxcsr = 0x1f80;
constexpr std::uint16_t kDefaultX87 = 0x037f;
const Environment kEnvironments[] = {
    {"DAZ|FTZ", kDefaultMxcsr | 0x8040, kDefaultX87},
    {"rounding down", kDefaultMxcsr | 0x2000, kDefaultX87},
    {"rounding up", kDefaultMxcsr | 0x4000, kDefaultX87},
    {"rounding towards zero", kDefaultMxcsr | 0x6000, kDefaultX87},
    {"x87 53-bit precision", kDefaultMxcsr, static_cast<std::uint16_t>((kDefaultX87 & ~0x0300) | 0x0200)},
};

std::uint16_t x87_control() {
  std::uint16_t cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}
void set_x87_control(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

// Puts an environment in place for one call and reads what the call left.
struct Held {
  explicit Held(const Environment& e) : saved_mxcsr(_mm_getcsr()), saved_x87(x87_control()) {
    _mm_setcsr(e.mxcsr);
    set_x87_control(e.x87_cw);
  }
  ~Held() {
    _mm_setcsr(saved_mxcsr);
    set_x87_control(saved_x87);
  }
  unsigned saved_mxcsr;
  std::uint16_t saved_x87;
};

// Values where the environment would show: subnormals of every float width, ties and their
// neighbours, integers beyond 2^24 and 2^53, the limits, and random bit patterns.
template <class S>
std::vector<S> inputs() {
  std::vector<S> v;
  if constexpr (std::is_same_v<S, f16>) {
    for (std::uint32_t b = 0; b < 0x10000; b += 37) v.push_back(f16{static_cast<std::uint16_t>(b)});
    for (std::uint16_t b : {0x0001, 0x8001, 0x03ff, 0x3800, 0x3e00, 0x4100, 0x7bff, 0x7c00}) v.push_back(f16{b});
  } else if constexpr (std::is_floating_point_v<S>) {
    const double specials[] = {
        0.5,    1.5,          2.5,      -0.5,   -2.5,     1e-40,   -1e-40, 5e-324, -5e-324,  1e-310,    1e-45,
        -3e-39, 65504,        65519.99, 65520,  16777217, 1e300,   -1e300, 3.5e38, 2.5e-308, 0x1p63,    -0x1p63 - 4096,
        0x1p64, 4294967295.5, 127.5,    -128.5, 255.5,    32767.5, -0.0,   0.0,    1e-8,     -1.0000001};
    for (double d : specials) v.push_back(static_cast<S>(d));
    std::mt19937_64 rng(sizeof(S));
    for (int i = 0; i < 300; ++i) v.push_back(from_bits<S>(rng()));
    for (int i = 0; i < 100; ++i)
      v.push_back(static_cast<S>(static_cast<double>(static_cast<std::int64_t>(rng())) / 64));
  } else {
    using L = std::numeric_limits<S>;
    for (S x : {L::min(), L::max(), S(0), S(1), static_cast<S>(L::max() - 1), static_cast<S>(L::min() + 1)})
      v.push_back(x);
    if constexpr (sizeof(S) == 8) {
      for (std::uint64_t b : {(1ull << 62) + (1ull << 38) - 1, (1ull << 53) + 1, (1ull << 63) + (1ull << 39) + 1,
                              (1ull << 24) + 1, 0xffffffffffffffffull - 1023})
        v.push_back(static_cast<S>(b));
    }
    std::mt19937_64 rng(sizeof(S) + 100);
    for (int i = 0; i < 400; ++i) v.push_back(static_cast<S>(rng() >> (rng() % 64)));
  }
  return v;
}

constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
const std::optional<OutOfRangeMode> kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};

struct Outcome {
  std::vector<unsigned char> bytes;
  std::string error;
};

template <class D>
D some_value() {
  if constexpr (std::is_same_v<D, f16>) {
    return f16{0x4700};  // 7
  } else {
    return static_cast<D>(7);
  }
}

// The one part that depends on the pair: its inputs converted under one setting.
template <class S, class D>
Outcome run_pair(RoundingMode mode, std::optional<OutOfRangeMode> range, bool mapped) {
  static const std::vector<S> source = inputs<S>();
  CastOptions<S, D> options{{}, mode, range};
  if (mapped) options.scalar_map.push_back({source[3], some_value<D>()});
  Outcome o;
  o.bytes.assign(source.size() * sizeof(D), 0xee);
  const CastResult r =
      convert<S, D>(SourceRun<S>(source.data(), source.size()), TargetRun<D>(o.bytes.data(), source.size()), options);
  if (r) o.error = r->fmt();
  return o;
}

using RunPair = Outcome (*)(RoundingMode, std::optional<OutOfRangeMode>, bool);

void check_pair(const char* name, RunPair run) {
  for (RoundingMode mode : kModes) {
    for (const auto& range : kRanges) {
      for (bool mapped : {false, true}) {
        const Outcome want = run(mode, range, mapped);
        for (const Environment& e : kEnvironments) {
          Outcome got;
          unsigned mxcsr_after;
          std::uint16_t x87_after;
          {
            const Held held(e);
            got = run(mode, range, mapped);
            mxcsr_after = _mm_getcsr();
            x87_after = x87_control();
          }
          const std::string where = std::string(name) + " mode " + std::to_string(int(mode)) + " range " +
                                    (range ? std::to_string(int(*range)) : "none") + (mapped ? " mapped" : "") +
                                    " under " + e.name;
          ASSERT_EQ(got.error, want.error) << where;
          ASSERT_TRUE(got.bytes == want.bytes) << where;
          ASSERT_EQ(mxcsr_after & ~0x3fu, e.mxcsr) << where << ": the caller's MXCSR control bits";
          ASSERT_EQ(x87_after, e.x87_cw) << where << ": the caller's x87 control word";
        }
      }
    }
  }
}

struct PairCheck {
  const char* name;
  RunPair run;
};

#define TESSALINE_CHECK_PAIR(S, D) PairCheck{#S " -> " #D, &run_pair<S, D>},
const PairCheck kPairs[] = {TESSALINE_PAIRS(Any, Any, TESSALINE_CHECK_PAIR)};
#undef TESSALINE_CHECK_PAIR

TEST(FloatEnvironment, EveryPairGivesTheDefaultBitsAndRestoresTheCallersControl) {
  for (const PairCheck& pair : kPairs) check_pair(pair.name, pair.run);
}

}  // namespace
}  // namespace tessaline
