// The float-to-integer block loops of every instruction level this processor can run, called
// directly, against the element-by-element rule (a one-element run takes no block loop, and the
// exact model test checks that rule), and the whole conversion on runs with a failing element
// at every position.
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

#include "error_number_print.hpp"
#include "exact_float.hpp"
#include "conversions/float_to_int.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

constexpr std::size_t kB = kFloatIntBlock;
constexpr unsigned char kCanary = 0xc3;

struct LevelLoop {
  const char* name;
  Loop loop;
};

// Every level's loop for (S, D, Mode, Rule) that this processor can run, from the table the
// conversion picks from.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
std::vector<LevelLoop> runnable_loops() {
  std::vector<LevelLoop> loops;
  for (const auto& entry : testing::entries_here(float_to_int_detail::block_loops<S, D, Mode, Rule>))
    loops.push_back({level_name(entry.level), entry.loop});
  return loops;
}

// Mode and rule are run-time values in the checks below (only the loops under test are compiled
// per mode and rule), which keeps this file's build short.
constexpr std::optional<OutOfRangeMode> range_of(RangeRule rule) {
  if (rule == RangeRule::Clamp) return OutOfRangeMode::Clamp;
  if (rule == RangeRule::Wrap) return OutOfRangeMode::Wrap;
  return std::nullopt;
}

// The element rule of one value: its stored element, or its error.
template <class S, class D>
CastResult one_element(S x, D& out, RoundingMode mode, RangeRule rule) {
  const CastOptions<S, D> options{{}, mode, range_of(rule)};
  return convert_slice_float_to_int<S, D>(SourceRun<S>(&x, 1), TargetRun<D>(&out, 1), options);
}

// A source run at an odd address and a target run at an odd address between canary bytes.
template <class S, class D>
struct Runs {
  std::vector<unsigned char> source_bytes, target_bytes;
  std::size_t n;
  explicit Runs(const std::vector<S>& values)
      : source_bytes(values.size() * sizeof(S) + 1),
        target_bytes(values.size() * sizeof(D) + 2 + 32, kCanary),
        n(values.size()) {
    if (n) std::memcpy(source_bytes.data() + 1, values.data(), n * sizeof(S));
  }
  const std::byte* source() const { return reinterpret_cast<const std::byte*>(source_bytes.data() + 1); }
  std::byte* target() { return reinterpret_cast<std::byte*>(target_bytes.data() + 17); }
  D at(std::size_t i) const {
    D v;
    std::memcpy(&v, target_bytes.data() + 17 + i * sizeof(D), sizeof(D));
    return v;
  }
  // Elements from `i` on, and every byte around the run, still hold the canary.
  bool untouched_from(std::size_t i) const {
    for (std::size_t b = 0; b < target_bytes.size(); ++b) {
      const bool written_zone = b >= 17 && b < 17 + i * sizeof(D);
      if (!written_zone && target_bytes[b] != kCanary) return false;
    }
    return true;
  }
};

// Values that every level converts in its blocks: inside D under Check; finite and within
// +-2^31 (inside the block arithmetic's reach) under Clamp and Wrap; with fractions and ties.
template <class S, class D>
S plain_value(std::mt19937_64& rng, RangeRule rule) {
  const double lo = std::max<double>(static_cast<double>(std::numeric_limits<D>::min()), -0x1p31);
  const double hi = std::min<double>(static_cast<double>(std::numeric_limits<D>::max()), 0x1p31);
  const double span = rule == RangeRule::Check ? 0.0 : (hi - lo) / 2 + 300;
  for (;;) {
    double v = std::uniform_real_distribution<double>(lo - span, hi + span)(rng);
    if (rng() % 3 == 0) v = std::floor(v) + 0.5;
    if (rng() % 5 == 0) v = std::ldexp(v, -static_cast<int>(rng() % 40));
    const S x = exact::from_double<S>(v);
    const double back = exact::to_double(x);
    if (!std::isfinite(back) || std::fabs(back) >= 0x1p31) continue;
    D scratch;
    if (one_element<S, D>(x, scratch, RoundingMode::NearestEven, rule) ||
        one_element<S, D>(x, scratch, RoundingMode::NearestAway, rule) ||
        one_element<S, D>(x, scratch, RoundingMode::TowardsZero, rule) ||
        one_element<S, D>(x, scratch, RoundingMode::TowardsPositive, rule) ||
        one_element<S, D>(x, scratch, RoundingMode::TowardsNegative, rule))
      continue;  // would fail under some mode: not plain
    return x;
  }
}

// Elements the block loops must leave to the element-by-element code under the rule: they fail
// (NaN; outside D under Check; infinities under Wrap) or, under Wrap, lie beyond the reach of
// the block arithmetic, where the element code reduces them exactly.
template <class S, class D>
std::vector<S> leaving_values(RangeRule rule) {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> v{std::numeric_limits<double>::quiet_NaN()};
  if (rule == RangeRule::Check)
    v.insert(v.end(), {static_cast<double>(std::numeric_limits<D>::max()) + 1.0,
                       static_cast<double>(std::numeric_limits<D>::min()) - 1.0, inf, -inf});
  if (rule == RangeRule::Wrap) v.insert(v.end(), {inf, -inf});
  if (rule == RangeRule::Wrap && !std::is_same_v<S, f16>) v.insert(v.end(), {0x1p100, -0x1p90});
  std::vector<S> out;
  for (double d : v) {
    const S x = exact::from_double<S>(d);
    const double back = exact::to_double(x);
    if (std::isfinite(back) && back >= TargetRange<D, double>::lo && back < TargetRange<D, double>::above_max)
      continue;  // a limit +-1 that rounds back inside D in S
    out.push_back(x);
  }
  return out;
}

template <class S, class D>
std::string where(RoundingMode mode, RangeRule rule, const char* level, std::size_t n) {
  return std::string(ElementTraits<S>::name) + "->" + std::string(ElementTraits<D>::name) + " mode " +
         std::to_string(int(mode)) + " rule " + std::to_string(int(rule)) + " " + level + " n " + std::to_string(n);
}

// A level's loop on `values`: it stops at the start of the first block holding one of the
// element indices `leaving` (or of the last partial block), writes exactly the elements before
// that as the element rule does, and nothing else.
template <class S, class D>
void check_loop(const LevelLoop& level, const std::vector<S>& values, std::size_t first_leaving, RoundingMode mode,
                RangeRule rule) {
  Runs<S, D> runs(values);
  const std::size_t n = values.size();
  const std::size_t done = level.loop(runs.source(), runs.target(), n).index;
  const std::size_t stop = std::min(first_leaving, n) / kB * kB;
  ASSERT_EQ(done, first_leaving < n ? stop : n / kB * kB) << where<S, D>(mode, rule, level.name, n);
  for (std::size_t i = 0; i < done; ++i) {
    D want;
    ASSERT_FALSE((one_element<S, D>(values[i], want, mode, rule))) << where<S, D>(mode, rule, level.name, n);
    ASSERT_EQ(runs.at(i), want) << where<S, D>(mode, rule, level.name, n) << " element " << i << " = "
                                << exact::to_double(values[i]);
  }
  ASSERT_TRUE(runs.untouched_from(done)) << where<S, D>(mode, rule, level.name, n);
  // Resumed past the stop, the loop goes on with the next blocks.
  if (done + kB <= n && first_leaving < done + kB) {
    const std::size_t resumed =
        level.loop(runs.source() + (done + kB) * sizeof(S), runs.target() + (done + kB) * sizeof(D), n - done - kB)
            .index;
    ASSERT_GE(done + kB + resumed, done + kB) << where<S, D>(mode, rule, level.name, n);
  }
}

// Whether the whole conversion offers its runs to a vector fast path first, whose failures
// differ from the element path's in what they write and name (tested with the fast paths).
template <class S, class D>
constexpr bool takes_fast_path(RoundingMode mode, RangeRule rule) {
  if (mode == RoundingMode::NearestAway) return false;
  if (rule == RangeRule::Clamp)
    return ((std::is_same_v<S, f32> || std::is_same_v<S, f64>)&&std::is_same_v<D, u8>) ||
           (std::is_same_v<S, f64> && std::is_same_v<D, i32>);
  return rule == RangeRule::Check && std::is_same_v<S, f64> && std::is_same_v<D, i32>;
}

// The whole conversion: every element before the first failing one as the element rule stores
// it, the same error, the failing element and the rest untouched.
template <class S, class D>
void check_conversion(const std::vector<S>& values, RoundingMode mode, RangeRule rule) {
  if (takes_fast_path<S, D>(mode, rule)) return;
  Runs<S, D> runs(values);
  const std::size_t n = values.size();
  const CastOptions<S, D> options{{}, mode, range_of(rule)};
  const CastResult got =
      convert_slice_float_to_int<S, D>(SourceRun<S>(runs.source(), n), TargetRun<D>(runs.target(), n), options);
  std::size_t i = 0;
  for (; i < n; ++i) {
    D want;
    if (const CastResult error = one_element<S, D>(values[i], want, mode, rule)) {
      ASSERT_TRUE(got.has_value()) << where<S, D>(mode, rule, "run", n);
      EXPECT_EQ(got->kind, error->kind) << where<S, D>(mode, rule, "run", n);
      EXPECT_EQ(got->fmt(), error->fmt()) << where<S, D>(mode, rule, "run", n);
      break;
    }
    ASSERT_EQ(runs.at(i), want) << where<S, D>(mode, rule, "run", n) << " element " << i;
  }
  if (i == n) {
    ASSERT_FALSE(got.has_value()) << got->fmt();
  }
  ASSERT_TRUE(runs.untouched_from(i)) << where<S, D>(mode, rule, "run", n) << " failing at " << i;
}

// Values where the block arithmetic can go wrong: ties and halves, the values next to D's bounds,
// next to 2^31, 2^32 and 2^51 (where the blocks split, move or stop converting), the largest
// binary32 values below 2^31 and 2^32, zeros, NaN and infinities.
template <class S, class D>
std::vector<S> edge_values() {
  const double lo = static_cast<double>(std::numeric_limits<D>::min());
  const double hi = static_cast<double>(std::numeric_limits<D>::max());
  const double inf = std::numeric_limits<double>::infinity();
  const double v[] = {0.5,         -0.5,        1.5,         -1.5,       2.5,         -2.5,         0x1.fffffep-2,
                      -0.0,        0.0,         -1.0,        lo - 1,     lo - 0.5,    lo,           lo + 0.5,
                      hi - 0.5,    hi,          hi + 0.5,    hi + 1,     0x1p31,      -0x1p31,      0x1.fffffep30,
                      0x1.fffffep31, -0x1.000002p31, 0x1p32, 0x1p31 - 0.5, 0x1p31 - 1, 0x1p32 - 0.5, 0x1p32 - 1,
                      -0x1p31 - 0.5, 0x1p51,    -0x1p51,     0x1p51 - 1, -0x1p51 + 1, 0x1p51 - 0.5, 0x1p52 + 1,
                      inf,         -inf,        std::numeric_limits<double>::quiet_NaN()};
  std::vector<S> out;
  for (double d : v) out.push_back(exact::from_double<S>(d));
  return out;
}

// Whether a block loop may leave the block holding x to the element rule: x fails, or under Wrap
// it lies about +-2^31 or beyond, where the block arithmetic of some level ends.
template <class S, class D>
bool may_leave(S x, RoundingMode mode, RangeRule rule) {
  D scratch;
  if (one_element<S, D>(x, scratch, mode, rule)) return true;
  return rule == RangeRule::Wrap && std::fabs(exact::to_double(x)) >= 0x1p31 - 1;
}

// A level's loop over `values`, resumed past every block it leaves: each call writes exactly the
// elements before its stop, as the element rule does, and stops only at a block it may leave.
template <class S, class D>
void check_resumed_loop(const LevelLoop& level, const std::vector<S>& values, RoundingMode mode, RangeRule rule) {
  Runs<S, D> runs(values);
  const std::size_t n = values.size();
  for (std::size_t start = 0;;) {
    const std::size_t end =
        start + level.loop(runs.source() + start * sizeof(S), runs.target() + start * sizeof(D), n - start).index;
    ASSERT_EQ((end - start) % kB, 0u) << where<S, D>(mode, rule, level.name, n);
    for (std::size_t i = start; i < end; ++i) {
      D want;
      ASSERT_FALSE((one_element<S, D>(values[i], want, mode, rule)))
          << where<S, D>(mode, rule, level.name, n) << " element " << i << " = " << exact::to_double(values[i]);
      ASSERT_EQ(runs.at(i), want) << where<S, D>(mode, rule, level.name, n) << " element " << i << " = "
                                  << exact::to_double(values[i]);
    }
    ASSERT_TRUE(runs.untouched_from(end)) << where<S, D>(mode, rule, level.name, n) << " stop " << end;
    if (n - end < kB) break;
    bool leavable = false;
    for (std::size_t i = end; i < end + kB; ++i) leavable |= may_leave<S, D>(values[i], mode, rule);
    ASSERT_TRUE(leavable) << where<S, D>(mode, rule, level.name, n) << " left the block at " << end;
    start = end + kB;
  }
}

// Every edge value alone in a block of plain ones, at its first, a middle and its last lane; then
// the edge values that convert plainly side by side, in blocks of their own.
template <class S, class D>
void check_edge_blocks(std::mt19937_64& rng, const std::vector<LevelLoop>& loops, RoundingMode mode,
                       RangeRule rule) {
  const std::vector<S> edges = edge_values<S, D>();
  std::vector<S> values;
  for (const S& edge : edges) {
    for (std::size_t lane : {std::size_t{0}, kB / 2 + 1, kB - 1}) {
      for (std::size_t i = 0; i < kB; ++i) values.push_back(i == lane ? edge : plain_value<S, D>(rng, rule));
    }
  }
  std::vector<S> quiet;
  for (const S& edge : edges)
    if (!may_leave<S, D>(edge, mode, rule)) quiet.push_back(edge);
  for (std::size_t i = 0; i < 2 * kB + 5; ++i) values.push_back(quiet[(i * 7) % quiet.size()]);
  for (const LevelLoop& level : loops) check_resumed_loop<S, D>(level, values, mode, rule);
  check_conversion<S, D>(values, mode, rule);
}

template <class S, class D>
void check_combination(std::mt19937_64& rng, const std::vector<LevelLoop>& loops, RoundingMode mode, RangeRule rule) {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
  lengths.push_back(1000);
  for (std::size_t n : lengths) {
    std::vector<S> values(n);
    for (S& x : values) x = plain_value<S, D>(rng, rule);
    for (const LevelLoop& level : loops) check_loop<S, D>(level, values, n, mode, rule);
    check_conversion<S, D>(values, mode, rule);
  }
  check_edge_blocks<S, D>(rng, loops, mode, rule);
  // A leaving element at every position of a run of three blocks and a tail.
  const std::size_t n = 3 * kB + 5;
  std::vector<S> base(n);
  for (S& x : base) x = plain_value<S, D>(rng, rule);
  for (const S& bad : leaving_values<S, D>(rule)) {
    for (std::size_t p = 0; p < n; ++p) {
      std::vector<S> values = base;
      values[p] = bad;
      for (const LevelLoop& level : loops) check_loop<S, D>(level, values, p, mode, rule);
      check_conversion<S, D>(values, mode, rule);
    }
  }
}

template <class S, class D, RoundingMode::Value Mode>
void check_mode(std::mt19937_64& rng) {
  check_combination<S, D>(rng, runnable_loops<S, D, Mode, RangeRule::Check>(), Mode, RangeRule::Check);
  check_combination<S, D>(rng, runnable_loops<S, D, Mode, RangeRule::Clamp>(), Mode, RangeRule::Clamp);
  check_combination<S, D>(rng, runnable_loops<S, D, Mode, RangeRule::Wrap>(), Mode, RangeRule::Wrap);
}

template <class S, class D>
void check_pair() {
  std::mt19937_64 rng(0xf10a7 + sizeof(S) * 131 + sizeof(D) * 7 + std::numeric_limits<D>::is_signed);
  check_mode<S, D, RoundingMode::NearestEven>(rng);
  check_mode<S, D, RoundingMode::TowardsZero>(rng);
  check_mode<S, D, RoundingMode::TowardsPositive>(rng);
  check_mode<S, D, RoundingMode::TowardsNegative>(rng);
  check_mode<S, D, RoundingMode::NearestAway>(rng);
}

struct LevelPair {
  std::string_view source, target;
  void (*check)();
};
#define TESSALINE_LEVEL_PAIR(S, D) LevelPair{ElementTraits<S>::name, ElementTraits<D>::name, &check_pair<S, D>},
const LevelPair kPairs[] = {TESSALINE_PAIRS(FI, Engine, TESSALINE_LEVEL_PAIR)};
#undef TESSALINE_LEVEL_PAIR

class FloatToIntLevels : public ::testing::TestWithParam<std::size_t> {};

TEST_P(FloatToIntLevels, EveryLevelMatchesTheElementRule) { kPairs[GetParam()].check(); }

INSTANTIATE_TEST_SUITE_P(Pairs, FloatToIntLevels, ::testing::Range<std::size_t>(0, std::size(kPairs)),
                         [](const auto& info) {
                           return std::string(kPairs[info.param].source) + "_to_" +
                                  std::string(kPairs[info.param].target);
                         });

// Values where the block arithmetic's tricks would go wrong if misapplied: ties and halves at
// the 32-bit and 64-bit splits, negative residues, and the largest values still inside D.
TEST(FloatToIntLevelsEdges, BlocksOfBoundaryValuesMatchTheElementRule) {
  const double edges[] = {
      0x1p31 - 1, -0x1p31,          0x1p32 - 1,   0x1p31 - 0.5, 0x1p32 - 0.5,     -0.5,          -1.5,    0.5,
      0x1p51 - 1, -0x1p51 + 1,      0x1p52 + 2,   0x1p62,       -0x1p62 - 0x1p40, 0x1p63 - 1024, -0x1p63, 0x1p64 - 2048,
      0x1p82,     -0x1p82 - 0x1p40, 4294967296.5, -4294967296.5};
  std::vector<double> values;
  for (std::size_t i = 0; i < 4 * kB; ++i) values.push_back(edges[i % std::size(edges)]);
  std::vector<float> floats;
  for (double d : values) floats.push_back(static_cast<float>(d));
  check_conversion<f64, i64>(values, RoundingMode::NearestEven, RangeRule::Wrap);
  check_conversion<f64, u64>(values, RoundingMode::TowardsNegative, RangeRule::Wrap);
  check_conversion<f64, u32>(values, RoundingMode::NearestAway, RangeRule::Wrap);
  check_conversion<f64, i64>(values, RoundingMode::TowardsPositive, RangeRule::Clamp);
  check_conversion<f64, u64>(values, RoundingMode::NearestEven, RangeRule::Clamp);
  check_conversion<f64, u32>(values, RoundingMode::TowardsZero, RangeRule::Clamp);
  check_conversion<f32, u32>(floats, RoundingMode::NearestEven, RangeRule::Wrap);
  check_conversion<f32, i64>(floats, RoundingMode::NearestAway, RangeRule::Wrap);
  check_conversion<f32, u64>(floats, RoundingMode::TowardsNegative, RangeRule::Clamp);
  check_conversion<f32, i32>(floats, RoundingMode::TowardsPositive, RangeRule::Clamp);
}

}  // namespace
}  // namespace tessaline

namespace tessaline {
namespace {

// A target that is the source itself (equal element sizes) gives what separate runs give: each
// block is read whole before it is written.
template <class S, class D>
void expect_in_place_as_separate(const std::vector<double>& values, std::optional<OutOfRangeMode> range) {
  static_assert(sizeof(S) == sizeof(D));
  std::vector<S> source;
  for (double v : values) source.push_back(exact::from_double<S>(v));
  std::vector<D> separate(source.size());
  const CastOptions<S, D> options{{}, RoundingMode::NearestEven, range};
  const CastResult want = convert_slice_float_to_int<S, D>(SourceRun<S>(source.data(), source.size()),
                                                           TargetRun<D>(separate.data(), separate.size()), options);
  ASSERT_FALSE(want.has_value()) << want->fmt();
  std::vector<S> shared = source;
  const CastResult got = convert_slice_float_to_int<S, D>(SourceRun<S>(shared.data(), shared.size()),
                                                          TargetRun<D>(shared.data(), shared.size()), options);
  ASSERT_FALSE(got.has_value()) << got->fmt();
  ASSERT_EQ(std::memcmp(shared.data(), separate.data(), separate.size() * sizeof(D)), 0) << ElementTraits<S>::name;
}

TEST(FloatToIntLevelsEdges, CoincidingRunsConvertAsSeparateOnes) {
  std::vector<double> values;
  for (int i = 0; i < 203; ++i) values.push_back((i % 2 ? -1.0 : 1.0) * std::ldexp(1.0 + i / 256.0, i % 40) + 0.5);
  values[150] = 1e30;  // beyond the block arithmetic under wrap: that block goes element by element
  expect_in_place_as_separate<f64, i64>(values, OutOfRangeMode::Wrap);
  expect_in_place_as_separate<f64, u64>(values, OutOfRangeMode::Clamp);
  expect_in_place_as_separate<f32, u32>(values, OutOfRangeMode::Wrap);
  expect_in_place_as_separate<f32, i32>(values, OutOfRangeMode::Clamp);
  expect_in_place_as_separate<f16, i16>(values, OutOfRangeMode::Clamp);
  std::vector<double> small;  // finite in float16, for wrap
  for (double v : values) small.push_back(std::fabs(v) < 0x1p41 ? std::ldexp(v, -30) : 60000.0);
  expect_in_place_as_separate<f16, u16>(small, OutOfRangeMode::Wrap);
  expect_in_place_as_separate<f16, i16>(small, OutOfRangeMode::Wrap);
}

}  // namespace
}  // namespace tessaline
