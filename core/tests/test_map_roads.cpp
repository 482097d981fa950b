// The roads of long scalar maps, against the element rule: the byte table of an 8-bit source into
// every target width, and the index of a 16-bit source's values with its chunked driver, through
// the whole conversion of every family (at the level this process runs; ctest runs these tests once
// more at each lower level) and through each level's loops called directly, on runs placed against
// guard pages. The rule: the first entry whose source equals the element gives its target's bits
// (a NaN element matches the first NaN source, -0 matches +0), every other element converts as a
// one-element run without a map does, and the first failing element is reported with every element
// before it written and nothing after.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "conversions/byte_lookup.hpp"
#include "conversions/displaced_table.hpp"
#include "conversions/halfword_map_index.hpp"
#include "conversions/map_roads.hpp"
#include "guarded_run.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "map_oracle.hpp"
#include "map_road_cases.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/float16.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using testing::Bits;
using testing::bits_of;
using testing::check_run;
using testing::from_bits;
using testing::is_float_type;
using testing::run_values;
using testing::settings;
using testing::target_number;
using testing::GuardedRun;
using testing::Map;
using testing::one_element;
using testing::Setting;
using testing::where;

// The maps: 16 keys with later duplicates (other targets) that never win, among them for a float16
// source NaN keys of two payloads (the first wins for every NaN) and -0 before +0; from an 8-bit
// source into an 8-bit target 200 keys; 300 keys, too
// many for the short-map loops but held by the index; and more keys than the index holds (into the
// widest targets, for a 16-bit source), which take the element rule.
template <class S, class D>
std::vector<Map<S, D>> maps() {
  std::vector<Map<S, D>> out;
  Map<S, D> sixteen;
  for (std::size_t k = 0; k < 16; ++k) {
    const std::uint64_t b = sizeof(S) == 1 ? k * 37 + 3 : (k * 977 + 3) & 0xffff;
    sixteen.push_back({from_bits<S>(b), target_number<D>(k)});
  }
  if constexpr (is_float_type<S>) {
    // For each float type: a NaN, -0, 255 (the largest value uint8 holds), 256 (which fails into
    // uint8 under Check), +inf, another NaN and +0.
    constexpr std::uint64_t specials[3][7] = {
        {0xfe01, 0x8000, 0x5bf8, 0x5c00, 0x7c00, 0x7e00, 0},
        {0xffc00021, 0x80000000, 0x437f0000, 0x43800000, 0x7f800000, 0x7fc00000, 0},
        {0xfff8000000000021, 0x8000000000000000, 0x406fe00000000000, 0x4070000000000000, 0x7ff0000000000000,
         0x7ff8000000000000, 0}};
    const std::uint64_t* special = specials[sizeof(S) == 2 ? 0 : sizeof(S) == 4 ? 1 : 2];
    sixteen[2].source = from_bits<S>(special[0]);
    sixteen[5].source = from_bits<S>(special[1]);
    sixteen[9].source = from_bits<S>(special[2]);
    sixteen[10].source = from_bits<S>(special[3]);
    sixteen[11].source = from_bits<S>(special[4]);
    sixteen.push_back({from_bits<S>(special[5]), target_number<D>(3)});  // another NaN: shadowed
    sixteen.push_back({from_bits<S>(special[6]), target_number<D>(4)});  // +0: shadowed by -0
  } else if constexpr (sizeof(S) >= 2) {
    sixteen[9].source = std::numeric_limits<S>::max();
    sixteen[10].source = std::numeric_limits<S>::min();
  }
  sixteen.push_back({sixteen[0].source, target_number<D>(5)});
  sixteen.push_back({sixteen[7].source, target_number<D>(6)});
  out.push_back(sixteen);
  if constexpr (sizeof(S) == 1 && sizeof(D) == 1) {
    // 200 keys: too many values apart from any clamp for the exceptions, so the table's own lookup.
    Map<S, D> long_map;
    for (std::size_t k = 0; k < 200; ++k) long_map.push_back({from_bits<S>((k * 73 + 5) & 0xff), target_number<D>(k)});
    long_map.push_back({long_map[9].source, target_number<D>(3)});
    out.push_back(long_map);
  }
  if constexpr (sizeof(S) >= 2) {
    Map<S, D> long_map;
    for (std::size_t k = 0; k < 300; ++k) long_map.push_back({from_bits<S>((k * 211 + 17) & 0xffff), target_number<D>(k)});
    long_map.push_back(sixteen[2]);
    out.push_back(long_map);
    Map<S, D> too_many;
    for (std::size_t k = 0; k < 1400; ++k) too_many.push_back({from_bits<S>((k * 37 + 1) & 0xffff), target_number<D>(k)});
    out.push_back(too_many);
  }
  return out;
}

// Lengths on both sides of the roads' thresholds and of the chunks, runs that fail in a chunk with
// keys (at its first element, inside it, in the tail), dense runs, and runs in place.
template <class S, class D>
void check_pair() {
  std::mt19937_64 rng(0x3a9 + sizeof(S) * 16 + sizeof(D));
  for (const Map<S, D>& map : maps<S, D>()) {
    const std::size_t from = sizeof(S) == 1   ? kByteTableThreshold.first_length(map.size())
                             : sizeof(S) == 2 ? kHalfwordIndexThreshold.first_length(map.size())
                                              : kWideIndexThreshold.first_length(map.size());
    for (const Setting& s : settings<S, D>()) {
      const CastOptions<S, D> options{map, s.mode, s.range};
      // A map the index cannot hold takes the element rule, whose scans are slow: one length.
      const bool beyond_index = map.size() > 1000;
      // An index's long runs also take the small table and the chunks offered whole to the
      // index's hits.
      const std::size_t long_run = sizeof(S) >= 2 ? kSmallTableFrom + 2 * kMapChunk + 37 : 0;
      for (std::size_t n : {from - 1, from, 2 * kMapChunk + 37, long_run}) {
        if ((beyond_index && n != from) || n == 0) continue;
        for (bool dense : {false, true}) {
          const auto place = dense ? GuardedRun::Place::AtStart : GuardedRun::Place::AtEnd;
          check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, dense), false, place);
          if constexpr (sizeof(S) == sizeof(D)) check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, dense), true, place);
        }
        for (std::size_t fail_at : {n / 2, kMapChunk + 64, n - 3}) {
          if (beyond_index && fail_at != n / 2) continue;
          const std::vector<S> values = run_values<S, D>(rng, options, n, fail_at, false);
          check_run<S, D>(s, map, values, false, GuardedRun::Place::AtEnd);
          if constexpr (sizeof(S) == sizeof(D)) check_run<S, D>(s, map, values, true, GuardedRun::Place::AtEnd);
        }
        // Failing elements among hits, after chunks of hits only: inside a word, at a word's first
        // element and in the last chunk.
        if (n == long_run) {
          for (std::size_t fail_at : {kSmallTableFrom + 5, 5 * kMapChunk + 64, n - 700})
            check_run<S, D>(s, map, run_values<S, D>(rng, options, n, fail_at, true), false, GuardedRun::Place::AtEnd);
        }
      }
    }
  }
}

TEST(MapRoadModel, ByteSourcesEveryFamily) {
  check_pair<i8, f16>();
  check_pair<u8, f16>();
  check_pair<i8, f32>();
  check_pair<u8, f64>();
  check_pair<i8, u16>();
  check_pair<u8, i8>();
  check_pair<i8, i64>();
  check_pair<u8, u32>();
  check_pair<u8, u8>();
  check_pair<i8, i16>();
}

// Short maps on an 8-bit source, which take the short-map loops below kByteTableOverBlendFrom
// elements and, into 32- and 64-bit targets, the table from there on: one, two and four entries
// (the last two one key again, which never wins), on both sides of the length, dense and sparse,
// failing and in place where the widths allow.
template <class S, class D>
void check_short_maps_beside_the_table() {
  std::mt19937_64 rng(0x5b7 + sizeof(D));
  const Map<S, D> sixteen = maps<S, D>()[0];
  for (std::size_t entries : {1, 2, 4}) {
    Map<S, D> map(sixteen.begin(), sixteen.begin() + (entries == 4 ? 3 : entries));
    if (entries == 4) map.push_back({map[0].source, target_number<D>(9)});
    static_assert(!byte_table_beats_blend<S, D>(kByteTableOverBlendFrom - 1, 4));
    for (const Setting& s : settings<S, D>()) {
      const CastOptions<S, D> options{map, s.mode, s.range};
      for (std::size_t n : {kByteTableOverBlendFrom - 1, kByteTableOverBlendFrom, kByteTableOverBlendFrom + 95}) {
        for (bool dense : {false, true})
          check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, dense), false, GuardedRun::Place::AtEnd);
        check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n / 2, false), false, GuardedRun::Place::AtStart);
        if constexpr (sizeof(S) == sizeof(D))
          check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, true), true, GuardedRun::Place::AtEnd);
      }
    }
  }
}

TEST(MapRoadModel, ShortMapsOnByteSourcesBesideTheTable) {
  check_short_maps_beside_the_table<i8, u64>();
  check_short_maps_beside_the_table<u8, f64>();
  check_short_maps_beside_the_table<i8, u32>();
  check_short_maps_beside_the_table<u8, f32>();
  check_short_maps_beside_the_table<i8, i16>();
  check_short_maps_beside_the_table<u8, u8>();
}

// A map of one NaN key, on float sources whose family has no short-map loop for it (the index's
// road, whose candidates are then the NaNs alone): lengths around the index's threshold and past
// a chunk, random bits (NaNs of other payloads among them), dense runs and failing ones.
template <class S, class D>
void check_nan_map_by_index() {
  std::mt19937_64 rng(0x4a4 + sizeof(S) + sizeof(D));
  const Map<S, D> map = {{from_bits<S>(sizeof(S) == 4 ? 0xffc00021u : 0xfff8000000000021u), target_number<D>(1)}};
  for (const Setting& s : settings<S, D>()) {
    const CastOptions<S, D> options{map, s.mode, s.range};
    const std::size_t from = kWideIndexThreshold.first_length(1);
    for (std::size_t n : {from - 1, from, 3 * kMapChunk + 37}) {
      for (bool dense : {false, true})
        check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, dense), false, GuardedRun::Place::AtEnd);
      check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n / 2, false), false, GuardedRun::Place::AtStart);
    }
  }
}

TEST(MapRoadModel, NanKeyAloneByTheIndex) {
  check_nan_map_by_index<f32, f64>();
  check_nan_map_by_index<f32, f16>();
  check_nan_map_by_index<f64, f16>();
}

TEST(MapRoadModel, HalfwordSourcesEveryFamily) {
  check_pair<i16, u8>();
  check_pair<u16, u16>();
  check_pair<i16, i16>();
  check_pair<u16, i8>();
  check_pair<i16, i64>();
  check_pair<i16, f16>();
  check_pair<u16, f32>();
  check_pair<i16, f64>();
  check_pair<f16, f16>();
  check_pair<f16, f32>();
  check_pair<f16, f64>();
  check_pair<f16, u8>();
  check_pair<f16, i16>();
  check_pair<f16, i32>();
  check_pair<f16, u64>();
}

TEST(MapRoadModel, WideSourcesEveryFamily) {
  check_pair<i32, i32>();
  check_pair<u32, u8>();
  check_pair<i32, f32>();
  check_pair<i64, f64>();
  check_pair<u64, f64>();
  check_pair<i64, i16>();
  check_pair<f32, u8>();
  check_pair<f32, f16>();
  check_pair<f32, f32>();
  check_pair<f64, f32>();
  check_pair<f64, i64>();
  check_pair<f64, u32>();
}

// Runs long enough for the displaced table of a 16- or 32-bit source's index (a map of 64 keys with the
// specials and duplicates of maps()), dense, dense with a failing element after chunks of hits
// only (under a setting where some element fails), sparse, and in place.
template <class S, class D>
void check_displaced_road(bool last_setting = true) {
  std::mt19937_64 rng(0x51 + sizeof(D));
  Map<S, D> map = maps<S, D>()[0];
  for (std::size_t k = 0; map.size() < 68; ++k) map.push_back({from_bits<S>((k * 601 + 40000) & 0xffff), target_number<D>(k)});
  const std::size_t n = 72 * kMapChunk + 37;
  static_assert(displaced_table_pays(72 * kMapChunk + 37, 68) && !displaced_table_pays(kDisplacedTableFrom - 1, 1));
  const Setting s = last_setting ? settings<S, D>().back() : settings<S, D>().front();
  const CastOptions<S, D> options{map, s.mode, s.range};
  check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, true), false, GuardedRun::Place::AtStart);
  check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, false), false, GuardedRun::Place::AtEnd);
  for (std::size_t fail_at : {3 * kMapChunk + 5, 40 * kMapChunk + 64, n - 700})
    check_run<S, D>(s, map, run_values<S, D>(rng, options, n, fail_at, true), false, GuardedRun::Place::AtEnd);
  if constexpr (sizeof(S) == sizeof(D)) check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, true), true, GuardedRun::Place::AtEnd);
}

TEST(MapRoadModel, WideSourcesDisplacedTable) {
  check_displaced_road<i32, i32>();
  check_displaced_road<u32, u8>(false);  // the first setting, whose failing runs do fail
  check_displaced_road<f32, u8>(false);
  check_displaced_road<f32, f16>();
}

TEST(MapRoadModel, HalfwordSourcesDisplacedTable) {
  check_displaced_road<i16, u8>(false);  // the first setting: an error for what uint8 cannot hold
  check_displaced_road<f16, u8>(false);
  check_displaced_road<f16, f16>();
}

// The index's find is find_entry for every one of the 65,536 values, with its capacity's edge.
template <class S, class D>
void check_index_finds(const Map<S, D>& map, bool fits) {
  HalfwordMapIndex<S, D> index;
  ASSERT_EQ(index.build(std::span<const MapEntry<S, D>>(map)), fits) << map.size();
  if (!fits) return;
  for (std::uint32_t v = 0; v < 65536; ++v) {
    const S x = from_bits<S>(v);
    ASSERT_EQ(index.find(x), find_entry(std::span<const MapEntry<S, D>>(map), x)) << v;
  }
}

// A map of `distinct` keys as the 16-bit index counts them: maps()'s sixteen (with its float16
// NaNs and zeros, and entries they shadow) and more keys spread over the 16 bits, whose targets
// differ from one key to the next.
template <class S>
std::uint16_t halfword_value(S x) {
  const auto b = std::bit_cast<std::uint16_t>(x);
  return std::is_same_v<S, f16> ? canonical_half(b) : b;
}

template <class S, class D>
Map<S, D> halfword_map_of(std::size_t distinct) {
  Map<S, D> map = maps<S, D>()[0];
  std::vector<bool> seen(65536);
  for (const MapEntry<S, D>& entry : map) seen[halfword_value(entry.source)] = true;
  std::size_t count = static_cast<std::size_t>(std::count(seen.begin(), seen.end(), true));
  for (std::uint64_t k = 0; count < distinct; ++k) {
    const S x = from_bits<S>((k * 601 + 40000) & 0xffff);
    if (seen[halfword_value(x)]) continue;
    seen[halfword_value(x)] = true;
    ++count;
    map.push_back({x, is_float_type<D> ? target_number<D>(k) : from_bits<D>((k * 40503 + 1) & 0xffff)});
  }
  return map;
}

// The one slot of the displaced table where the value v (canonical) can be a key: the products
// of its mixed value in 16 bits.
std::uint32_t halfword_slot(const HalfwordDisplacedTable& table, std::uint32_t v) {
  const std::uint32_t x = v ^ (v >> 8);
  const std::uint32_t bucket = static_cast<std::uint16_t>(x * table.bucket_multiplier) >> (16 - kWideDisplacedLog2Buckets);
  return static_cast<std::uint16_t>(x * table.multipliers[bucket]) >> table.shift;
}

// Each level's hits loop of the 16-bit index against the element rule: runs of keys, with an
// element that is no key at the first, a middle or the last element, at the end of a step of
// sixteen or in the tail, on maps of 1 to 300 keys with no table, the small table (up to 16 keys)
// or the displaced one (17 to 256 keys into 8- and 16-bit targets, none for 257), source and
// target against guard pages: the rule's targets up to the first element that is no key, its
// index returned, nothing written from it on.
template <class S, class D>
void check_halfword_hits() {
  using T = Bits<D>;
  std::mt19937_64 rng(sizeof(D) * 3 + std::is_same_v<S, f16>);
  std::vector<Map<S, D>> all = maps<S, D>();
  Map<S, D> five(all[0].begin(), all[0].begin() + 5), one(all[0].begin() + 2, all[0].begin() + 3);
  all.push_back(five);
  all.push_back(one);
  Map<S, D> seventeen = all[0];
  seventeen.push_back({from_bits<S>(0x1234), target_number<D>(8)});
  all.push_back(seventeen);
  for (std::size_t distinct : {64, 256, 257}) all.push_back(halfword_map_of<S, D>(distinct));
  enum class Table { None, Small, Displaced };
  for (const Map<S, D>& map : all) {
    const std::span<const MapEntry<S, D>> entries(map);
    HalfwordMapIndex<S, D> index;
    if (!index.build(entries)) continue;
    std::vector<S> keys;
    for (std::uint32_t v = 0; v < 65536; ++v)
      if (find_entry(entries, from_bits<S>(v)) != nullptr) keys.push_back(from_bits<S>(v));
    // Distinct keys as the index counts them (every NaN one, both zeros one).
    std::size_t distinct = 0;
    for (const std::uint32_t word : index.filter().bits) distinct += static_cast<std::size_t>(std::popcount(word));
    for (Table table : {Table::None, Table::Small, Table::Displaced}) {
      if (table == Table::Small && !index.build_small_table()) {
        EXPECT_TRUE(sizeof(D) == 8 || distinct > kHalfwordSmallKeys) << map.size();
        continue;
      }
      if (table == Table::Displaced) {
        const bool fits = sizeof(D) <= 2 && distinct > kHalfwordSmallKeys && distinct <= kWideDisplacedKeys;
        ASSERT_EQ(index.build_displaced_table(), fits) << distinct << " keys";
        if (!fits) continue;
        ASSERT_EQ(index.small_table(), nullptr);
      }
      for (std::size_t m : {0, 1, 15, 16, 17, 64, 100, 1024}) {
        std::vector<S> run(m);
        for (S& x : run) x = keys[rng() % keys.size()];
        std::vector<std::vector<S>> runs{run};
        for (std::size_t p : {std::size_t{0}, m / 2, m - 1, m / 16 * 16 + 15 < m ? m / 16 * 16 + 15 : m - 1}) {
          if (m == 0) break;
          std::vector<S> other = run;
          for (;;) {
            other[p] = from_bits<S>(rng());
            if (find_entry(entries, other[p]) != nullptr) continue;
            // With the displaced table, a value that is no key in a slot that holds one: only the
            // key compare tells them apart.
            if (const HalfwordDisplacedTable* displaced = index.displaced_table()) {
              const std::uint32_t slot = halfword_slot(*displaced, halfword_value(other[p]));
              if (halfword_slot(*displaced, displaced->records[slot] & 0xffff) != slot) continue;
            }
            break;
          }
          runs.push_back(other);
        }
        for (const std::vector<S>& values : runs) {
          std::size_t stop = 0;
          while (stop < m && find_entry(entries, values[stop]) != nullptr) ++stop;
          GuardedRun source(m * sizeof(S), GuardedRun::Place::AtEnd);
          source.fill(values);
          source.seal();
          for (const auto& entry : testing::entries_here(kHalfwordHitsLoops<T>)) {
            const std::string at = std::string(entry.name) + ", " + std::to_string(map.size()) + " entries" +
                                   (table == Table::Small       ? ", small table"
                                    : table == Table::Displaced ? ", displaced table"
                                                                : "") +
                                   ", m " + std::to_string(m) + ", stop " +
                                   std::to_string(stop);
            GuardedRun target(m * sizeof(D), GuardedRun::Place::AtStart);
            // The index's own loop is the level's pick; each level is called directly here.
            const std::size_t written =
                entry.loop(source.data(), target.data(), m, index.filter(), index.targets(), index.small_table(),
                           index.displaced_table());
            ASSERT_EQ(written, stop) << at;
            for (std::size_t i = 0; i < stop; ++i)
              ASSERT_EQ(target.get<T>(i), bits_of(find_entry(entries, values[i])->target)) << at << " element " << i;
            for (std::size_t b = stop * sizeof(D); b < m * sizeof(D); ++b)
              ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at << " byte " << b;
            ASSERT_TRUE(target.canaries_intact()) << at;
          }
        }
      }
    }
  }
}

TEST(MapRoadModel, HalfwordHitsLoopsWriteTheRuleTargetsUpToTheFirstNonKey) {
  check_halfword_hits<f16, u8>();
  check_halfword_hits<f16, f16>();
  check_halfword_hits<i16, u8>();
  check_halfword_hits<u16, u16>();
  check_halfword_hits<i16, f32>();
  check_halfword_hits<f16, f64>();
}

// The byte-shuffled small table of 16-bit keys is found for sixteen keys of the shapes maps have
// (consecutive integers, multiples of 4,096 that differ only in their top bits, float16 powers of
// two and their negatives, scattered values), and, read as the hits loop reads it, holds exactly
// the keys: every one of the 65,536 values finds its own target or no key.
TEST(MapRoadModel, HalfwordSmallTableHoldsSixteenKeysOfEveryShape) {
  std::vector<std::vector<std::uint32_t>> shapes(5);
  for (std::uint32_t k = 0; k < 16; ++k) {
    shapes[0].push_back(1000 + k);
    shapes[1].push_back(k * 4096);
    shapes[2].push_back(0x3c00 + 0x400 * (k / 2) + (k % 2) * 0x8000);  // +-1, +-2, ... +-128 in float16
    shapes[3].push_back((k * 40503 + 7) & 0xffff);
  }
  shapes[4] = {0x7e00, 0};  // the NaN and zero a float16 map's keys are taken to
  for (const std::vector<std::uint32_t>& keys : shapes) {
    std::vector<std::uint32_t> targets;
    for (std::size_t k = 0; k < keys.size(); ++k) targets.push_back(static_cast<std::uint32_t>(0x1111 * k + 0x0f0e));
    HalfwordSmallTable table;
    ASSERT_TRUE(find_halfword_small_table(keys.data(), targets.data(), keys.size(), table)) << keys[1];
    for (std::uint32_t v = 0; v < 65536; ++v) {
      const std::uint32_t s = static_cast<std::uint16_t>(v * table.multiplier) >> (16 - kHalfwordSmallLog2Slots);
      const std::uint32_t key = table.key_low[s] | std::uint32_t{table.key_high[s]} << 8;
      const bool found = key == v;
      std::size_t k = 0;
      while (k < keys.size() && keys[k] != v) ++k;
      ASSERT_EQ(found, k < keys.size()) << v;
      if (found) {
        ASSERT_EQ(table.target_low[s] | std::uint32_t{table.target_high[s]} << 8, targets[k] & 0xffff) << v;
      }
    }
  }
  // Seventeen keys are more than it holds.
  std::uint32_t many[17] = {}, targets[17] = {};
  for (std::uint32_t k = 0; k < 17; ++k) many[k] = k;
  HalfwordSmallTable table;
  EXPECT_FALSE(find_halfword_small_table(many, targets, 17, table));
}

// The displaced table of 16-bit keys, hashed in 16-bit products, is found for the key sets maps
// have at 17 to 256 keys (consecutive labels from 0 and from 1000, every third value, multiples
// of 128 and of 256, float16 small integers, j + 0.5 and negative multiples of 4, scattered
// values) and, read as the hits loop reads it, holds exactly the keys: every one of the 65,536
// values finds its own record or none. Bytes repeated (257 a), which the mix takes to multiples
// of 256, reach too few slots to hold 256 keys, and the search gives up within its bound.
TEST(MapRoadModel, HalfwordDisplacedTableHoldsTheKeysOfEveryShape) {
  // Exact in float16, so the conversion's rounding does not matter.
  const auto half_bits = [](double d) { return std::uint32_t{f64_to_f16(d).bits}; };
  std::mt19937_64 rng(29);
  for (std::size_t count : {std::size_t{17}, std::size_t{64}, std::size_t{255}, kWideDisplacedKeys}) {
    std::vector<std::vector<std::uint32_t>> shapes(9);
    for (std::uint32_t k = 0; k < count; ++k) {
      shapes[0].push_back(k);
      shapes[1].push_back(1000 + k);
      shapes[2].push_back(1 + 3 * k);
      shapes[3].push_back((128 * k) & 0xffff);
      shapes[4].push_back((256 * k) & 0xffff);
      shapes[5].push_back(half_bits(k));
      shapes[6].push_back(half_bits(k + 0.5));
      shapes[7].push_back(half_bits(-4.0 * (k + 1)));
    }
    std::vector<bool> seen(65536);
    while (shapes[8].size() < count) {
      const std::uint32_t v = static_cast<std::uint32_t>(rng() & 0xffff);
      if (!seen[v]) shapes[8].push_back(v);
      seen[v] = true;
    }
    for (const std::vector<std::uint32_t>& keys : shapes) {
      std::vector<std::uint32_t> targets;
      for (std::size_t k = 0; k < keys.size(); ++k) targets.push_back(static_cast<std::uint32_t>((0x1111 * k + 0x0f0e) & 0xffff));
      HalfwordDisplacedTable table;
      ASSERT_TRUE(find_halfword_displaced_table(keys.data(), targets.data(), keys.size(), table))
          << count << " keys from " << keys[0] << ", " << keys[1];
      std::vector<std::uint32_t> target_of(65536, 0x10000);  // none
      for (std::size_t k = 0; k < keys.size(); ++k) target_of[keys[k]] = targets[k];
      for (std::uint32_t v = 0; v < 65536; ++v) {
        const std::uint32_t record = table.records[halfword_slot(table, v)];
        const bool found = (record & 0xffff) == v;
        ASSERT_EQ(found, target_of[v] != 0x10000) << v;
        if (found) {
          ASSERT_EQ(record >> 16, target_of[v]) << v;
        }
      }
    }
  }
  std::vector<std::uint32_t> repeated, targets(kWideDisplacedKeys);
  for (std::uint32_t a = 0; a < kWideDisplacedKeys; ++a) repeated.push_back(257 * a);
  HalfwordDisplacedTable table;
  EXPECT_FALSE(find_halfword_displaced_table(repeated.data(), targets.data(), repeated.size(), table));
}

// The test of a run's length is the first length it names, for every map length.
TEST(MapRoadModel, ThresholdsAgree) {
  for (std::size_t entries : {0, 1, 5, 8, 9, 16, 100, 127, 128, 300, 5000}) {
    const std::size_t half = kHalfwordIndexThreshold.first_length(entries);
    const std::size_t wide = kWideIndexThreshold.first_length(entries);
    const std::size_t byte = kByteTableThreshold.first_length(entries);
    EXPECT_FALSE(kHalfwordIndexThreshold.pays(half - 1, entries)) << entries;
    EXPECT_TRUE(kHalfwordIndexThreshold.pays(half, entries)) << entries;
    EXPECT_FALSE(kWideIndexThreshold.pays(wide - 1, entries)) << entries;
    EXPECT_TRUE(kWideIndexThreshold.pays(wide, entries)) << entries;
    EXPECT_FALSE(kByteTableThreshold.pays(byte - 1, entries)) << entries;
    EXPECT_TRUE(kByteTableThreshold.pays(byte, entries)) << entries;
  }
}

TEST(MapRoadModel, IndexFindsWhatTheMapFinds) {
  for (const Map<f16, u8>& map : maps<f16, u8>()) check_index_finds(map, map.size() < 1000);
  for (const Map<i16, f64>& map : maps<i16, f64>()) check_index_finds(map, map.size() < 1000);
  for (const Map<u16, u16>& map : maps<u16, u16>()) check_index_finds(map, map.size() < 1000);
  // Every NaN and both zeros of float16 as keys.
  Map<f16, i32> specials{{from_bits<f16>(0x7c01), 1}, {from_bits<f16>(0x0000), 2}, {from_bits<f16>(0xffff), 3}};
  check_index_finds(specials, true);
  // Exactly as many keys as it holds into a 64-bit target, and one more.
  constexpr std::size_t keys = halfword_map_keys(8);
  Map<u16, u64> full;
  for (std::size_t k = 0; k < keys; ++k) full.push_back({static_cast<u16>(k * 13), k});
  full.push_back({0, 7});  // a duplicate costs nothing
  check_index_finds(full, true);
  full.push_back({1, 7});
  check_index_finds(full, false);
}

// Each level's candidate and patch loops, called directly on chunks against guard pages: the marks
// are exactly the keys, bits past the chunk zero; the patch writes each marked element's target and
// nothing else.
template <class S, class D>
void check_index_loops(const Map<S, D>& map) {
  using T = Bits<D>;
  using Candidates = void (*)(const std::byte*, std::size_t, const HalfwordIndex&, std::uint64_t*);
  using Patch = void (*)(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&, const T*,
                         const std::uint64_t*);
  struct LevelLoops {
    const char* name;
    Candidates candidates;
    Patch patch;
  };
  // Every level that runs here and has loops of its own, from the tables the index picks from.
  std::vector<LevelLoops> levels;
  for (const Level level : testing::all_levels()) {
    const LevelLoops loops{level_name(level), kHalfwordCandidateLoops.at_level(level),
                           kHalfwordPatchLoops<T>.at_level(level)};
    if (!testing::runs_here(level)) continue;
    if (!levels.empty() && levels.back().candidates == loops.candidates && levels.back().patch == loops.patch) continue;
    levels.push_back(loops);
  }
  HalfwordMapIndex<S, D> index;
  ASSERT_TRUE(index.build(std::span<const MapEntry<S, D>>(map)));
  std::mt19937_64 rng(0x10a + sizeof(D));
  for (const bool small : {false, true}) {
    // With a byte-shuffled small table, the x86-64-v3 candidate loop compares its keys in registers.
    if (small && !index.build_small_table()) {
      std::size_t distinct = 0;
      for (const std::uint32_t word : index.filter().bits) distinct += static_cast<std::size_t>(std::popcount(word));
      EXPECT_TRUE(sizeof(D) > 2 || distinct > kHalfwordSmallKeys) << distinct << " keys";
      continue;
    }
    if (small) {
      if (sizeof(D) > 2) continue;  // its small table is in 32-bit lanes, for the hits loop
      ASSERT_NE(index.filter().small, nullptr);
    }
    for (const LevelLoops& level : levels) {
      // A key in every third element, or keys alone (whole words of them; but one element in the
      // second word of 200).
      struct Chunk {
        std::size_t m;
        bool keys_only;
      };
      for (const Chunk chunk : {Chunk{1, false}, Chunk{31, false}, Chunk{64, false}, Chunk{100, false},
                                Chunk{kMapChunk - 1, false}, Chunk{kMapChunk, false}, Chunk{64, true}, Chunk{200, true},
                                Chunk{kMapChunk - 1, true}, Chunk{kMapChunk, true}}) {
        const std::size_t m = chunk.m;
        const bool keys_only = chunk.keys_only;
        std::vector<S> values(m);
        for (std::size_t i = 0; i < m; ++i)
          values[i] = keys_only || rng() % 3 == 0 ? map[rng() % map.size()].source : from_bits<S>(rng());
        if (keys_only && m == 200) values[100] = from_bits<S>(rng());
        values[0] = map[0].source;
        values[m - 1] = map[map.size() - 1].source;
        for (GuardedRun::Place place : {GuardedRun::Place::AtEnd, GuardedRun::Place::AtStart}) {
          GuardedRun source(m * sizeof(S), place);
          source.fill(values);
          source.seal();
          std::uint64_t masks[kMapChunkWords];
          std::memset(masks, 0xee, sizeof masks);
          level.candidates(source.data(), m, index.filter(), masks);
          const std::string at = std::string(level.name) + (small ? ", small table" : "") + " m " + std::to_string(m);
          for (std::size_t i = 0; i < kMapChunk; ++i) {
            const bool hit = i < m && index.find(values[i]) != nullptr;
            ASSERT_EQ((masks[i / 64] >> (i % 64)) & 1u, hit ? 1u : 0u) << at << " element " << i;
          }
          GuardedRun target(m * sizeof(D), place);
          level.patch(source.data(), target.data(), m, index.filter(), index.targets(), masks);
          for (std::size_t i = 0; i < m; ++i) {
            const MapEntry<S, D>* entry = index.find(values[i]);
            for (std::size_t b = 0; b < sizeof(D); ++b) {
              const std::byte got = target.data()[i * sizeof(D) + b];
              if (entry == nullptr) {
                ASSERT_EQ(got, GuardedRun::kCanary) << at << " element " << i;
              } else {
                std::byte want[sizeof(D)];
                std::memcpy(want, &entry->target, sizeof(D));
                ASSERT_EQ(got, want[b]) << at << " element " << i;
              }
            }
          }
          ASSERT_TRUE(target.canaries_intact()) << at;
        }
      }
    }
  }
}

TEST(MapRoadModel, IndexLoopsAtEveryLevel) {
  check_index_loops(maps<f16, u8>()[0]);
  check_index_loops(maps<f16, f64>()[1]);
  check_index_loops(maps<i16, f32>()[0]);
  check_index_loops(maps<u16, u16>()[1]);
}

// Elements per block of the byte lookups: a loop takes whole blocks and leaves the rest.
constexpr std::size_t kByteBlock = 32;

// Every level's lookup of 8-bit sources into 16-, 32- and 64-bit targets that runs here, from the
// table the conversion picks from, called directly on runs against guard pages: every element of
// the whole blocks it takes is its table entry, it stops at the first block holding a failing
// value (with can_fail) and writes nothing else.
template <class T>
void check_wide_lookup() {
  const auto entries = testing::entries_here(byte_lookup_loops<T>);
  if (entries.empty()) GTEST_SKIP() << "no level here has a byte lookup into " << sizeof(T) << "-byte targets";
  std::mt19937_64 rng(0xb17e + sizeof(T));
  for (bool can_fail : {false, true}) {
    ByteTableOf<T> table;
    for (unsigned v = 0; v < 256; ++v) {
      table.result[v] = static_cast<T>(rng());
      table.fails[v] = can_fail && v % 61 == 60 ? 0xff : 0;
    }
    table.can_fail = can_fail;
    for (std::size_t n : {std::size_t{31}, std::size_t{32}, std::size_t{300}, std::size_t{1000}}) {
      std::vector<std::uint8_t> values(n);
      for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<std::uint8_t>(rng());
        if (table.fails[values[i]] && i < 200) values[i] ^= 1;
      }
      values[0] = 0;
      values[n - 1] = 255;
      std::size_t first_failing = n;
      for (std::size_t i = 0; i < n && first_failing == n; ++i)
        if (table.fails[values[i]]) first_failing = i;
      for (const auto& entry : entries) {
        for (GuardedRun::Place place : {GuardedRun::Place::AtEnd, GuardedRun::Place::AtStart}) {
          GuardedRun source(n, place);
          source.fill(values);
          source.seal();
          GuardedRun target(n * sizeof(T), place);
          const LoopEnd end = entry.loop(source.data(), target.data(), n, table);
          const std::string at = std::string(entry.name) + ", " + std::to_string(sizeof(T)) + " bytes, n " +
                                 std::to_string(n) + (can_fail ? " can fail" : "");
          EXPECT_EQ(end.index, first_failing / kByteBlock * kByteBlock) << at;
          EXPECT_EQ(end.stop, end.index == n ? LoopStop::Done : LoopStop::Left) << at;
          for (std::size_t i = 0; i < end.index; ++i)
            ASSERT_EQ(target.get<T>(i), table.result[values[i]]) << at << " element " << i;
          for (std::size_t b = end.index * sizeof(T); b < n * sizeof(T); ++b)
            ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at;
          ASSERT_TRUE(target.canaries_intact()) << at;
        }
      }
    }
  }
}

TEST(MapRoadModel, WideByteLookupBlocks) {
  check_wide_lookup<std::uint16_t>();
  check_wide_lookup<std::uint32_t>();
  check_wide_lookup<std::uint64_t>();
}

// The table of an 8-bit source's values as the element rule gives them.
template <class S, class D>
ByteTable table_by_rule(const CastOptions<S, D>& options) {
  ByteTable table;
  table.can_fail = false;
  for (unsigned v = 0; v < 256; ++v) {
    D y{};
    const bool fails = one_element<S, D>(from_bits<S>(v), y, options).has_value();
    table.result[v] = fails ? 0 : bits_of(y);
    table.fails[v] = fails ? 0xff : 0;
    table.can_fail |= fails;
  }
  return table;
}

// Keys whose sets take `ways` ways whichever nibble sets them: a grid of `ways` high nibbles by
// `ways` low ones (below 0x80, none 0xff), or, `along` the low nibble, the 16 values whose low
// nibble is 4, which one way holds by the high nibble. Each key's target is its complement, which
// no clamp gives it.
template <class S, class D>
Map<S, D> complement_map(unsigned ways, bool along) {
  std::vector<unsigned> keys;
  if (along) {
    for (unsigned h = 0; h < 16; ++h) keys.push_back(16 * h + 4);
  } else {
    for (unsigned h = 1; h <= ways; ++h)
      for (unsigned l = 2; l < 2 + ways; ++l) keys.push_back(16 * h + l);
  }
  Map<S, D> map;
  for (unsigned v : keys) map.push_back({from_bits<S>(v), from_bits<D>(~v & 0xff)});
  map.push_back({map[0].source, from_bits<D>(0x11)});  // shadowed
  return map;
}

// Into an 8-bit target, maps that take exactly the exceptions' most ways and one way more (the
// table's own lookup), and maps that the high nibble sets better than the low one: the road the
// table takes, and the whole conversion on runs that fail and runs that do not, against the
// element rule.
template <class S, class D>
void check_exception_maps() {
  std::mt19937_64 rng(0xe7c + sizeof(S));
  struct Shape {
    unsigned ways;
    bool along;
  };
  for (const Shape shape : {Shape{kByteExceptionWays, false}, Shape{kByteExceptionWays + 1, false}, Shape{1, true}}) {
    const Map<S, D> map = complement_map<S, D>(shape.ways, shape.along);
    for (const Setting& s : settings<S, D>()) {
      const CastOptions<S, D> options{map, s.mode, s.range};
      const ByteTable table = table_by_rule<S, D>(options);
      ByteExceptions exceptions;
      const bool taken = byte_exceptions_of(table, exceptions);
      const std::string at = where<S, D>(s, map.size(), "ways " + std::to_string(shape.ways), 0);
      bool fails_below_the_top_bit = false;
      for (unsigned v = 0; v < 128; ++v) fails_below_the_top_bit |= table.fails[v] != 0;
      EXPECT_EQ(taken, !fails_below_the_top_bit && shape.ways <= kByteExceptionWays) << at;
      if (taken) {
        EXPECT_EQ(exceptions.ways, shape.ways) << at;
        EXPECT_EQ(exceptions.by_high_nibble, shape.along) << at;
      }
      for (std::size_t n : {kByteTableThreshold.first_length(map.size()), std::size_t{1024 + 95}}) {
        check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, false), false, GuardedRun::Place::AtEnd);
        check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n, true), true, GuardedRun::Place::AtStart);
        check_run<S, D>(s, map, run_values<S, D>(rng, options, n, n - 40, false), false, GuardedRun::Place::AtEnd);
      }
    }
  }
}

TEST(MapRoadModel, ByteExceptionsUpToTheirWays) {
  check_exception_maps<u8, u8>();
  check_exception_maps<i8, u8>();
  check_exception_maps<u8, i8>();
  check_exception_maps<i8, i8>();
}

// Every level's loop over a ByteExceptions, called directly on runs against guard pages, for each
// clamp and both nibbles, with up to the most ways, and with the values of the top bit that are
// no key failing or not: the whole blocks are the table's entries (the exceptions at a block's
// first lane, at both sides of its middle, at its last lane and in the tail), the loop stops at
// the first block holding a failing value and at the last, partial block, and nothing else is
// written. A table failing at a value without the top bit takes no exceptions.
TEST(MapRoadModel, ByteExceptionsBlocksAtEveryLevel) {
  std::mt19937_64 rng(0xe7c5);
  const auto entries = testing::entries_here(byte_exceptions_loops);
  if (testing::runs_here(Level::Avx2)) {
    ASSERT_FALSE(entries.empty());
  }
  struct Clamp {
    int low;
    unsigned high;
  };
  for (const Clamp clamp : {Clamp{-128, 255}, Clamp{0, 255}, Clamp{-128, 127}}) {
    // Every count of ways, each its own loop, none (the clamp alone) among them.
    for (unsigned ways = 0; ways <= kByteExceptionWays; ++ways) {
      for (bool by_high : {false, true}) {
        for (bool top_bit_fails : {false, true}) {
          ByteTable table;
          for (unsigned v = 0; v < 256; ++v) {
            const int raised = std::max(static_cast<int>(static_cast<std::int8_t>(v)), clamp.low);
            table.result[v] = static_cast<std::uint8_t>(std::min(static_cast<unsigned>(raised & 0xff), clamp.high));
            table.fails[v] = 0;
          }
          // `ways` values in every set, of the other nibble's random values.
          std::vector<std::uint8_t> changed;
          for (unsigned set = 0; set < 16; ++set) {
            unsigned others = 0;
            while (std::popcount(others) < static_cast<int>(ways)) others |= 1u << (rng() % 16);
            for (unsigned o = 0; o < 16; ++o) {
              if (!(others >> o & 1)) continue;
              const auto v = static_cast<std::uint8_t>(by_high ? 16 * set + o : 16 * o + set);
              table.result[v] ^= static_cast<std::uint8_t>(1 + rng() % 255);
              changed.push_back(v);
            }
          }
          table.can_fail = top_bit_fails;
          std::vector<std::uint8_t> failing;
          for (unsigned v = 128; v < 256 && top_bit_fails; ++v) {
            if (std::find(changed.begin(), changed.end(), v) != changed.end()) continue;
            table.fails[v] = 0xff;
            failing.push_back(static_cast<std::uint8_t>(v));
          }
          ByteExceptions exceptions;
          ASSERT_TRUE(byte_exceptions_of(table, exceptions));
          ASSERT_EQ(exceptions.ways, ways);
          struct Run {
            std::size_t n, first_failing;
          };
          for (const Run run : {Run{31, 31}, Run{32, 32}, Run{95, 95}, Run{1000, 1000}, Run{1000, 0}, Run{1000, 95},
                                Run{1000, 96}, Run{1000, 990}}) {
            const std::size_t n = run.n;
            const std::size_t first_failing = top_bit_fails ? run.first_failing : n;
            std::vector<std::uint8_t> values(n);
            for (std::size_t i = 0; i < n; ++i) {
              const std::size_t lane = i % 32;
              const bool exception = lane == 0 || lane == 15 || lane == 16 || lane == 31 || i + 1 == n || rng() % 2;
              values[i] = exception && !changed.empty() ? changed[rng() % changed.size()]
                                                        : static_cast<std::uint8_t>(rng());
              if (table.fails[values[i]] && i < first_failing) values[i] &= 0x7f;
            }
            if (first_failing < n) values[first_failing] = failing[rng() % failing.size()];
            for (const auto& entry : entries) {
              for (GuardedRun::Place place : {GuardedRun::Place::AtEnd, GuardedRun::Place::AtStart}) {
                GuardedRun source(n, place);
                source.fill(values);
                source.seal();
                GuardedRun target(n, place);
                const LoopEnd end = entry.loop(source.data(), target.data(), n, exceptions);
                const std::string at = std::string(entry.name) + " low " + std::to_string(clamp.low) + " high " +
                                       std::to_string(clamp.high) + " ways " + std::to_string(ways) +
                                       (by_high ? " by high" : " by low") + (top_bit_fails ? " failing" : "") +
                                       " n " + std::to_string(n) + " first failing " + std::to_string(first_failing);
                EXPECT_EQ(end.index, std::min(first_failing, n) / kByteBlock * kByteBlock) << at;
                EXPECT_EQ(end.stop, end.index == n ? LoopStop::Done : LoopStop::Left) << at;
                for (std::size_t i = 0; i < end.index; ++i)
                  ASSERT_EQ(target.get<std::uint8_t>(i), table.result[values[i]]) << at << " element " << i;
                for (std::size_t b = end.index; b < n; ++b) ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at;
                ASSERT_TRUE(target.canaries_intact()) << at;
              }
            }
          }
          table.fails[5] = 0xff;
          EXPECT_FALSE(byte_exceptions_of(table, exceptions));
        }
      }
    }
  }
}

}  // namespace
}  // namespace tessaline
