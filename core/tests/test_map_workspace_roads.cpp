// The roads of scalar maps that lay their structure out in memory the caller lends: a 16-bit
// source's whole function over its 65,536 values, and a wider source's index sized to the map.
// Which road a call takes, on both sides of every threshold and capacity, and the whole
// conversion of every family on those roads against the element rule: maps past the indexes on
// the stack, a map of all 65,536 values and one of more than 65,536 entries with duplicates, NaN
// and zero keys, failing elements among hits and in the function's failing set, runs in place and
// against guard pages. Without the memory, the same calls take the roads on the stack.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <unordered_set>
#include <vector>

#include "conversions/map_road.hpp"
#include "conversions/map_roads.hpp"
#include "map_oracle.hpp"
#include "map_road_cases.hpp"
#include "tessaline/map_workspace.hpp"

namespace tessaline {
namespace {

using testing::check_run;
using testing::from_bits;
using testing::GuardedRun;
using testing::is_float_type;
using testing::Map;
using testing::run_values;
using testing::Setting;
using testing::settings;
using testing::target_number;

constexpr std::size_t kLentPlenty = ~std::size_t{0};

// `count` distinct keys spread over the type's bits, each given a target, then every tenth key
// again with another target (which never wins); for a float source a NaN key and -0 among them, a
// second NaN and +0 later (shadowed).
template <class S, class D>
Map<S, D> spread_map(std::size_t count, std::mt19937_64& rng) {
  Map<S, D> map;
  std::unordered_set<std::uint64_t> seen;
  const std::uint64_t mask = sizeof(S) == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * sizeof(S))) - 1;
  for (std::size_t k = 0; map.size() < count; ++k) {
    // Small values half the time, so that integer targets hold some keys' neighbours too.
    const std::uint64_t b = (k % 2 == 0 ? rng() % 4096 : rng()) & mask;
    const S x = from_bits<S>(b);
    if (is_nan_value(x) || (b << 1) == 0 || !seen.insert(b).second) continue;
    map.push_back({x, target_number<D>(k)});
  }
  if constexpr (is_float_type<S>) {
    map[3].source = from_bits<S>(sizeof(S) == 2 ? 0xfe01u : sizeof(S) == 4 ? 0xffc00021u : 0xfff8000000000021u);
    map[5].source = from_bits<S>(std::uint64_t{1} << (8 * sizeof(S) - 1));  // -0
    map.push_back({from_bits<S>(sizeof(S) == 2 ? 0x7e00u : sizeof(S) == 4 ? 0x7fc00000u : 0x7ff8000000000000u),
                   target_number<D>(1)});
    map.push_back({from_bits<S>(0), target_number<D>(2)});
  }
  for (std::size_t k = 0; k < count; k += 10) map.push_back({map[k].source, target_number<D>(k + 3)});
  return map;
}

// Every one of the 65,536 values of a 16-bit source once, in a shuffled order, then 5,000 of them
// again: more than 65,536 entries.
template <class S, class D>
Map<S, D> every_value_map(std::mt19937_64& rng) {
  std::vector<std::uint32_t> values(65536);
  std::iota(values.begin(), values.end(), 0u);
  std::shuffle(values.begin(), values.end(), rng);
  Map<S, D> map;
  for (std::size_t k = 0; k < values.size(); ++k) map.push_back({from_bits<S>(values[k]), target_number<D>(k)});
  for (std::size_t k = 0; k < 5000; ++k) map.push_back({map[k * 13].source, target_number<D>(k + 1)});
  return map;
}

template <class S, class D>
MapRoadKind road_of(const Map<S, D>& map, std::size_t n, std::size_t lent = kLentPlenty) {
  return choose_map_road(std::span<const MapEntry<S, D>>(map), n, lent).kind;
}

// A run of n elements against the element rule: sparse and dense, failing (where the setting
// makes some value fail) in the middle, and in place where the widths allow.
template <class S, class D>
void check_runs(const Setting& s, const Map<S, D>& map, std::size_t n, std::mt19937_64& rng, bool lend) {
  const CastOptions<S, D> options{map, s.mode, s.range, {}};
  for (bool dense : {false, true})
    check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, dense), false,
                    dense ? GuardedRun::Place::AtStart : GuardedRun::Place::AtEnd, lend);
  const std::vector<S> failing = run_values<S, D>(rng, options, n, n / 2 + 1, true);
  check_run<S, D>(s, map, failing, false, GuardedRun::Place::AtEnd, lend);
  if constexpr (sizeof(S) == sizeof(D)) check_run<S, D>(s, map, failing, true, GuardedRun::Place::AtEnd, lend);
}

// 16-bit sources: past the stack index's keys the table from the first length where elements
// times entries pay for it, within them only from kHalfwordTableFrom elements; every setting of
// the family on the table and, with nothing lent, on the roads on the stack.
template <class S, class D>
void check_halfword_pair() {
  std::mt19937_64 rng(0x77 + sizeof(D) * 3 + std::is_same_v<S, f16>);
  const Map<S, D> past = spread_map<S, D>(halfword_map_keys(sizeof(D)) + 1, rng);
  const std::size_t first = kHalfwordTableThreshold.first_length(past.size());
  // Below, the stack index, which takes the rule where the map's distinct keys exceed it.
  EXPECT_EQ(road_of(past, first - 1), MapRoadKind::HalfwordIndex);
  EXPECT_EQ(road_of(past, first), MapRoadKind::HalfwordTable);
  const CastOptions<S, D> past_options{past, RoundingMode::NearestEven, {}, {}};
  const std::size_t table_bytes = HalfwordFunctionTable<S, D>::kBytes;
  EXPECT_EQ((map_workspace_bytes<S, D>(past_options, first)), table_bytes);
  EXPECT_EQ((map_workspace_bytes<S, D>(past_options, first - 1)), 0u);
  EXPECT_EQ(road_of(past, first, table_bytes - 1), MapRoadKind::HalfwordIndex);
  const Map<S, D> within = spread_map<S, D>(300, rng);
  EXPECT_EQ(road_of(within, kHalfwordTableFrom - 1), MapRoadKind::HalfwordIndex);
  EXPECT_EQ(road_of(within, kHalfwordTableFrom), MapRoadKind::HalfwordTable);
  const Map<S, D> few(within.begin(), within.begin() + kHalfwordSmallKeys);
  EXPECT_EQ(road_of(few, kHalfwordTableFromFewKeys - 1), MapRoadKind::HalfwordIndex);
  EXPECT_EQ(road_of(few, kHalfwordTableFromFewKeys), MapRoadKind::HalfwordTable);
  const Map<S, D> every = every_value_map<S, D>(rng);
  EXPECT_EQ(road_of(every, 1), MapRoadKind::ElementRule);
  EXPECT_EQ(road_of(every, 2), MapRoadKind::HalfwordTable);
  for (const Setting& s : settings<S, D>()) {
    for (bool lend : {true, false}) {
      check_runs(s, past, first, rng, lend);
      check_runs(s, past, 2 * kMapChunk + 37, rng, lend);
    }
    check_runs(s, every, 3000, rng, true);
  }
  // One setting on a long run within the index's keys, where the table replaces the index.
  check_runs(settings<S, D>().front(), within, kHalfwordTableFrom + 37, rng, true);
}

// 32- and 64-bit sources: past kWideMapKeys entries the index sized to the map wherever the
// index on the stack would be taken; every setting on it and, with nothing lent, on the stack's
// index (which holds the map where its distinct keys fit) or the element rule.
template <class S, class D>
void check_wide_pair() {
  std::mt19937_64 rng(0x91 + sizeof(S) * 5 + sizeof(D));
  const Map<S, D> at_capacity = spread_map<S, D>(kWideMapKeys - 200, rng);  // with its duplicates
  ASSERT_LE(at_capacity.size(), kWideMapKeys);
  const Map<S, D> past = spread_map<S, D>(3000, rng);
  const std::size_t first = kWideIndexThreshold.first_length(past.size());
  EXPECT_EQ(road_of(at_capacity, 5000), MapRoadKind::WideIndex);
  EXPECT_EQ(road_of(past, first - 1), MapRoadKind::ElementRule);
  EXPECT_EQ(road_of(past, first), MapRoadKind::WideLargeIndex);
  EXPECT_EQ(road_of(past, first, 0), MapRoadKind::WideIndex);
  // More than 65,535 entries, of 2,000 keys: past the stack index's entry count too.
  Map<S, D> many = spread_map<S, D>(2000, rng);
  while (many.size() <= 70000) many.push_back({many[many.size() % 1500].source, target_number<D>(many.size())});
  EXPECT_EQ(road_of(many, 64), MapRoadKind::WideLargeIndex);
  for (const Setting& s : settings<S, D>()) {
    for (bool lend : {true, false}) check_runs(s, past, 3 * kMapChunk + 37, rng, lend);
    check_runs(s, past, first, rng, true);
  }
  check_runs(settings<S, D>().front(), many, 2 * kMapChunk + 5, rng, true);
}

TEST(MapWorkspaceRoads, HalfwordSourcesEveryFamily) {
  check_halfword_pair<i16, u8>();
  check_halfword_pair<u16, u16>();
  check_halfword_pair<i16, i64>();
  check_halfword_pair<u16, f16>();
  check_halfword_pair<i16, f32>();
  check_halfword_pair<u16, f64>();
  check_halfword_pair<f16, f16>();
  check_halfword_pair<f16, f64>();
  check_halfword_pair<f16, u8>();
  check_halfword_pair<f16, i32>();
  check_halfword_pair<f16, u64>();
}

TEST(MapWorkspaceRoads, WideSourcesEveryFamily) {
  check_wide_pair<i32, i32>();
  check_wide_pair<u32, u8>();
  check_wide_pair<i32, f32>();
  check_wide_pair<i64, f64>();
  check_wide_pair<u64, i16>();
  check_wide_pair<f32, u8>();
  check_wide_pair<f32, f16>();
  check_wide_pair<f32, f64>();
  check_wide_pair<f64, f32>();
  check_wide_pair<f64, i64>();
  check_wide_pair<f64, f64>();
}

// The function table of a float16 source, value by value: every NaN takes the first NaN key's
// target, both zeros the first zero key's, every other value its own first entry's or the
// element rule's, and a value fails exactly when no entry takes it and its rule fails.
TEST(MapWorkspaceRoads, HalfwordTableHoldsTheFunction) {
  std::mt19937_64 rng(5);
  const Map<f16, u8> map = spread_map<f16, u8>(2000, rng);
  const CastOptions<f16, u8> options{map, RoundingMode::NearestEven, {}, {}};
  const testing::ElementOracle<f16, u8> oracle(options);
  std::vector<std::byte> memory(HalfwordFunctionTable<f16, u8>::kBytes + 3);
  const auto rule = [](f16 x, u8& y) {
    return convert<f16, u8>(SourceRun<f16>(&x, 1), TargetRun<u8>(&y, 1), CastOptions<f16, u8>{});
  };
  const HalfwordFunctionTable<f16, u8> table(std::span<std::byte>(memory).subspan(3), map, PlainBlocks{},
                                             RuleRef<f16, u8>(rule));
  for (std::uint32_t v = 0; v < 65536; ++v) {
    u8 want = 0;
    const bool fails = oracle(from_bits<f16>(v), want).has_value();
    ASSERT_EQ(table.value_fails(static_cast<std::uint16_t>(v)), fails) << v;
    if (!fails) {
      ASSERT_EQ(table.target_of(static_cast<std::uint16_t>(v)), want) << v;
    }
  }
}

// The index sized to the map finds exactly what the map finds, for 300,000 keys.
TEST(MapWorkspaceRoads, WideLargeIndexFindsWhatTheMapFinds) {
  std::mt19937_64 rng(9);
  Map<f64, i32> map = spread_map<f64, i32>(300000, rng);
  std::vector<std::byte> memory(WideLargeIndex<f64, i32>::bytes_for(map.size()) + 5);
  WideLargeIndex<f64, i32> index;
  index.build(std::span<std::byte>(memory).subspan(5), map);
  const CastOptions<f64, i32> options{map, RoundingMode::NearestEven, {}, {}};
  const testing::ElementOracle<f64, i32> oracle(options);
  for (std::size_t k = 0; k < 1000; ++k) {
    const f64 x = k % 2 == 0 ? map[rng() % map.size()].source : from_bits<f64>(rng() % 8 == 0 ? rng() % 4096 : rng());
    const MapEntry<f64, i32>* found = index.find(x);
    i32 want = 0;
    const bool listed = find_entry(std::span<const MapEntry<f64, i32>>(map), x) != nullptr;
    ASSERT_EQ(found != nullptr, listed) << k;
    if (found != nullptr) {
      ASSERT_FALSE(oracle(x, want).has_value());
      ASSERT_EQ(found->target, want) << k;
    }
  }
}

}  // namespace
}  // namespace tessaline
