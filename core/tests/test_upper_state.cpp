// No call leaves the upper halves of the YMM registers in use. Code after a call (the caller's,
// the interpreter's, an SSE loop of the engine's own) would otherwise pay a state transition on
// every SSE instruction until the next VZEROUPPER. The processor reports the state in XINUSE
// (XGETBV with ECX = 1), bit 2. Every entry of the production tables that runs here is called,
// each family's plain, mapped and map-index loops alike, on runs that stop part-way as well as
// whole ones, and the state is read right after it returns.
#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "conversions/byte_lookup.hpp"
#include "conversions/direct.hpp"
#include "conversions/fast_path_tables.hpp"
#include "conversions/float_to_float.hpp"
#include "conversions/float_to_int.hpp"
#include "conversions/halfword_map_index.hpp"
#include "conversions/int_to_float.hpp"
#include "conversions/int_to_int.hpp"
#include "conversions/map_blocks.hpp"
#include "conversions/wide_map_index.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

bool xinuse_readable() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!cpu_features().avx) return false;
  if (__get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (eax & (1u << 2)) != 0;  // XGETBV with ECX = 1
}

bool upper_state_in_use() {
  std::uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(1));
  return (eax & (1u << 2)) != 0;
}

void clear_upper_state() { __asm__ volatile("vzeroupper" ::: "memory"); }

struct Call {
  std::string name;
  std::function<void()> call;
};

// Sources with a NaN and out-of-range values in the second block, so that block loops stop
// part-way and fast paths fail.
constexpr std::size_t kN = 100;

template <class T>
std::vector<T> floats_with_faults() {
  std::vector<T> v(kN);
  for (std::size_t i = 0; i < kN; ++i) v[i] = static_cast<T>(static_cast<double>(i) * 1.25);
  v[40] = std::numeric_limits<T>::quiet_NaN();
  v[41] = static_cast<T>(1e30);
  return v;
}

template <class T>
const std::byte* bytes_of(const std::vector<T>& v) {
  return reinterpret_cast<const std::byte*>(v.data());
}

// The runs every call reads, and one target big enough for any of them.
struct Runs {
  std::vector<f32> f32s = floats_with_faults<f32>();
  std::vector<f64> f64s = floats_with_faults<f64>();
  std::vector<f64> huge = std::vector<f64>(kN, 1e300);
  std::vector<f16> halves = std::vector<f16>(kN, f16{0x3c00});
  std::vector<i32> ints = std::vector<i32>(kN, 70000);
  std::vector<i16> shorts = std::vector<i16>(kN);
  std::vector<std::uint8_t> octets = std::vector<std::uint8_t>(kN);
  std::vector<std::byte> out = std::vector<std::byte>(kN * 8);

  Runs() {
    for (std::size_t i = 0; i < kN; ++i) {
      shorts[i] = static_cast<i16>(i % 7 == 0 ? 3 * i : 5000 + i);  // keys of halfword_map() and not
      octets[i] = static_cast<std::uint8_t>(i * 7);
    }
    octets[40] = kFailingOctet;
  }
  static constexpr std::uint8_t kFailingOctet = 200;
};

Runs& runs() {
  static Runs r;
  return r;
}

// One call per entry of the table that runs here, named by the loop and the entry's level.
template <class Table, class Invoke>
void add(std::vector<Call>& calls, const std::string& what, const Table& table, Invoke invoke) {
  for (const auto& entry : testing::entries_here(table))
    calls.push_back({what + " at " + entry.name, [loop = entry.loop, invoke] { invoke(loop); }});
}

// The same for a loop of the common shape on a source run of kN elements (or fewer).
template <class Table>
void add_run(std::vector<Call>& calls, const std::string& what, const Table& table, const std::byte* source,
             std::size_t n = kN) {
  std::byte* o = runs().out.data();
  add(calls, what, table, [=](Loop loop) { loop(source, o, n); });
}

// A block map of one key, which the run holds.
template <class S, class D>
BlockMapOf<S, D> block_map(S key, D target) {
  const MapEntry<S, D> entries[] = {{key, target}};
  return block_map_of(std::span<const MapEntry<S, D>>(entries)).value();
}

template <class Table, class BlockMap>
void add_mapped(std::vector<Call>& calls, const std::string& what, const Table& table, const std::byte* source,
                const BlockMap& map) {
  std::byte* o = runs().out.data();
  add(calls, what, table, [=, &map](auto loop) { loop(source, o, kN, map); });
}

void add_plain_loops(std::vector<Call>& calls) {
  const Runs& r = runs();
  constexpr auto Even = RoundingMode::NearestEven;
  constexpr auto Away = RoundingMode::NearestAway;
  constexpr auto Zero = RoundingMode::TowardsZero;
  add_run(calls, "int_clamp i32 -> u8", int_clamp_loops<i32, u8>, bytes_of(r.ints));
  add_run(calls, "int_wrap i32 -> i16", int_wrap_loops<i32, i16>, bytes_of(r.ints));
  add_run(calls, "int_checked i32 -> u16", int_checked_loops<i32, u16>, bytes_of(r.ints));
  add_run(calls, "widen i32 -> f64", direct_widen_loops<i32, f64>, bytes_of(r.ints));
  add_run(calls, "float_to_int_blocks f32 -> i16",
          float_to_int_detail::block_loops<f32, i16, Even, RangeRule::Clamp>, bytes_of(r.f32s));
  add_run(calls, "float_to_int_blocks f64 -> i64",
          float_to_int_detail::block_loops<f64, i64, Away, RangeRule::Check>, bytes_of(r.f64s));
  add_run(calls, "float_to_int_blocks f16 -> u8", float_to_int_detail::block_loops<f16, u8, Even, RangeRule::Wrap>,
          bytes_of(r.halves));
  namespace ff = float_to_float_detail;
  add_run(calls, "f16_to_f32_widen", ff::f16_to_f32_widen_loops, bytes_of(r.halves));
  add_run(calls, "f16_to_f64_widen", ff::f16_to_f64_widen_loops, bytes_of(r.halves));
  add_run(calls, "f32_to_f16_nearest", ff::f32_to_f16_nearest_loops, bytes_of(r.f32s));
  add_run(calls, "f32_to_f16_nearest_check", ff::f32_to_f16_nearest_check_loops, bytes_of(r.f32s));
  add_run(calls, "f64_to_f32_blocks", ff::f64_to_f32_block_loops<Zero, RangeRule::Clamp>, bytes_of(r.f64s));
  add_run(calls, "f64_to_f32_blocks overflow", ff::f64_to_f32_block_loops<Away, RangeRule::Check>, bytes_of(r.huge));
  add_run(calls, "f64_to_f32_nearest", ff::f64_to_f32_nearest_loops, bytes_of(r.f64s));
  add_run(calls, "to_f16_blocks f32", ff::to_f16_block_loops<f32, Away, RangeRule::Check>, bytes_of(r.f32s));
  add_run(calls, "to_f16_blocks f64", ff::to_f16_block_loops<f64, Even, RangeRule::Clamp>, bytes_of(r.f64s));
  add_run(calls, "to_f16_blocks f64 overflow", ff::to_f16_block_loops<f64, Zero, RangeRule::Check>, bytes_of(r.huge));
  namespace itf = int_to_float_detail;
  add_run(calls, "int_to_float_blocks i32 -> f32", itf::int_to_float_block_loops<i32, f32, RoundingMode::TowardsPositive>,
          bytes_of(r.ints));
  add_run(calls, "int_to_float_blocks i64 -> f64", itf::int_to_float_block_loops<i64, f64, Zero>, bytes_of(r.f64s));
  add_run(calls, "int_to_float_blocks u64 -> f32", itf::int_to_float_block_loops<u64, f32, Away>, bytes_of(r.f64s));
  add_run(calls, "int_to_f16_blocks", itf::int_to_f16_block_loops<i32, RoundingMode::TowardsNegative>,
          bytes_of(r.ints));
}

// The fast paths, failing and not.
void add_fast_paths(std::vector<Call>& calls) {
  const Runs& r = runs();
  constexpr auto Even = RoundingMode::NearestEven;
  add_run(calls, "f32_to_u8_clamp", kF32ToU8Clamp<Even>, bytes_of(r.f32s));
  add_run(calls, "f32_to_u8_clamp whole", kF32ToU8Clamp<Even>, bytes_of(r.f32s), 32);
  add_run(calls, "f64_to_u8_clamp", kF64ToU8Clamp<Even>, bytes_of(r.f64s));
  add_run(calls, "f64_to_i32_clamp", kF64ToI32Clamp<Even>, bytes_of(r.f64s));
  add_run(calls, "f64_to_i32_check", kF64ToI32Check<Even>, bytes_of(r.f64s));
  add_run(calls, "f64_to_f32_nearest check", kF64ToF32Nearest<true>, bytes_of(r.f64s));
  add_run(calls, "f64_to_f32_nearest check overflow", kF64ToF32Nearest<true>, bytes_of(r.huge));
}

// Every family's loops for a short map, with a key the run holds, of one entry and of the most.
template <std::size_t Entries>
void add_mapped_loops(std::vector<Call>& calls) {
  const Runs& r = runs();
  constexpr auto Even = RoundingMode::NearestEven;
  const std::string entries = " (" + std::to_string(Entries) + ")";
  static const BlockMapOf<i32, f64> widen_map = block_map<i32, f64>(70000, 0.5);
  static const BlockMapOf<i32, u8> int_map = block_map<i32, u8>(70000, 3);
  static const BlockMapOf<f32, i16> f32_i16_map = block_map<f32, i16>(2.5f, -4);
  static const BlockMapOf<f16, u8> f16_u8_map = block_map<f16, u8>(f16{0x3c00}, 9);
  static const BlockMapOf<i32, f32> int_f32_map = block_map<i32, f32>(70000, 0.25f);
  static const BlockMapOf<f64, f32> f64_f32_map = block_map<f64, f32>(2.5, 8.0f);
  static const BlockMapOf<f16, f32> f16_f32_map = block_map<f16, f32>(f16{0x3c00}, -1.0f);
  add_mapped(calls, "widen_mapped i32 -> f64" + entries, direct_mapped_loops<i32, f64, Entries>, bytes_of(r.ints),
             widen_map);
  add_mapped(calls, "int_mapped i32 -> u8" + entries, int_mapped_loops<i32, u8, RangeRule::Clamp, Entries>,
             bytes_of(r.ints), int_map);
  add_mapped(calls, "float_to_int_mapped f32 -> i16" + entries,
             float_to_int_detail::mapped_loops<f32, i16, Even, RangeRule::Check, Entries>, bytes_of(r.f32s),
             f32_i16_map);
  add_mapped(calls, "float_to_int_mapped f16 -> u8" + entries,
             float_to_int_detail::mapped_loops<f16, u8, Even, RangeRule::Wrap, Entries>, bytes_of(r.halves), f16_u8_map);
  add_mapped(calls, "int_to_float_mapped i32 -> f32" + entries,
             int_to_float_detail::int_to_float_mapped_loops<i32, f32, RoundingMode::TowardsNegative, Entries>,
             bytes_of(r.ints), int_f32_map);
  namespace ff = float_to_float_detail;
  add_mapped(calls, "f64_to_f32_mapped" + entries, ff::f64_to_f32_mapped_loops<RoundingMode::TowardsZero, RangeRule::Check, Entries>,
             bytes_of(r.f64s), f64_f32_map);
  add_mapped(calls, "f64_to_f32_nearest_mapped" + entries, ff::f64_to_f32_nearest_mapped_loops<RangeRule::Clamp, Entries>,
             bytes_of(r.f64s), f64_f32_map);
  add_mapped(calls, "f16_mapped f16 -> f32" + entries, ff::f16_mapped_loops<f32, Entries>, bytes_of(r.halves),
             f16_f32_map);
}

// The lookups of 8-bit sources: by a whole table into each width (one value failing), and by
// the exceptions of a copy, each count of ways its own loop.
template <class T>
void add_byte_lookup(std::vector<Call>& calls) {
  static const ByteTableOf<T> table = [] {
    ByteTableOf<T> t{};
    for (unsigned v = 0; v < 256; ++v) t.result[v] = static_cast<T>(v * 3);
    t.fails[Runs::kFailingOctet] = 0xff;
    t.can_fail = true;
    return t;
  }();
  const std::byte* source = bytes_of(runs().octets);
  std::byte* o = runs().out.data();
  const ByteTableOf<T>* t = &table;
  add(calls, "byte lookup into " + std::to_string(sizeof(T)) + " bytes", byte_lookup_loops<T>,
      [=](auto loop) { loop(source, o, kN, *t); });
}

void add_byte_exceptions(std::vector<Call>& calls) {
  static const std::vector<ByteExceptions> by_ways = [] {
    std::vector<ByteExceptions> out;
    for (unsigned ways = 0; ways <= kByteExceptionWays; ++ways) {
      ByteTable table{};
      for (unsigned v = 0; v < 256; ++v) table.result[v] = static_cast<std::uint8_t>(v);
      for (unsigned set = 0; set < 16; ++set)
        for (unsigned o = 0; o < ways; ++o) table.result[16 * o + set] ^= 0x5a;
      ByteExceptions e{};
      if (byte_exceptions_of(table, e)) out.push_back(e);
    }
    return out;
  }();
  ASSERT_EQ(by_ways.size(), kByteExceptionWays + 1);
  const std::byte* source = bytes_of(runs().octets);
  std::byte* o = runs().out.data();
  for (const ByteExceptions& e : by_ways)
    add(calls, "byte exceptions of " + std::to_string(e.ways) + " ways", byte_exceptions_loops,
        [=, &e](auto loop) { loop(source, o, kN, e); });
}

// The index of a 16-bit source's map: its candidates, its patch and its hits, by its bits alone,
// with a small table (up to 16 keys) and with a displaced table (more keys, up to 256).
enum class IndexTable { None, Small, Displaced };

const char* table_name(IndexTable t) {
  return t == IndexTable::None ? "" : t == IndexTable::Small ? ", small table" : ", displaced table";
}

template <class S, class D>
std::vector<MapEntry<S, D>> map_of_keys(std::size_t keys, S step) {
  std::vector<MapEntry<S, D>> map;
  for (std::size_t k = 0; k < keys; ++k) map.push_back({static_cast<S>(step * static_cast<S>(k)), static_cast<D>(k + 1)});
  return map;
}

void add_halfword_index(std::vector<Call>& calls, IndexTable with) {
  using T = std::uint8_t;
  // Kept for the calls, with the maps they point into: one per table kind.
  static HalfwordMapIndex<i16, u8> indexes[3];
  static const std::vector<MapEntry<i16, u8>> maps[3] = {map_of_keys<i16, u8>(300, 21), map_of_keys<i16, u8>(12, 21),
                                                         map_of_keys<i16, u8>(40, 21)};
  HalfwordMapIndex<i16, u8>& index = indexes[static_cast<int>(with)];
  const std::vector<MapEntry<i16, u8>>& map = maps[static_cast<int>(with)];
  ASSERT_TRUE(index.build(std::span<const MapEntry<i16, u8>>(map)));
  if (with == IndexTable::Small) {
    ASSERT_TRUE(index.build_small_table());
  }
  if (with == IndexTable::Displaced) {
    ASSERT_TRUE(index.build_displaced_table());
  }
  const std::byte* source = bytes_of(runs().shorts);
  std::byte* o = runs().out.data();
  static std::uint64_t mask_words[kMapChunkWords];
  std::uint64_t* masks = mask_words;
  const std::string at = table_name(with);
  add(calls, "halfword candidates" + at, kHalfwordCandidateLoops,
      [=, &index](auto loop) { loop(source, kN, index.filter(), masks); });
  add(calls, "halfword patch" + at, kHalfwordPatchLoops<T>, [=, &index](auto loop) {
    kHalfwordCandidateLoops.pick()(source, kN, index.filter(), masks);
    clear_upper_state();
    loop(source, o, kN, index.filter(), index.targets(), masks);
  });
  add(calls, "halfword hits" + at, kHalfwordHitsLoops<T>, [=, &index](auto loop) {
    loop(source, o, kN, index.filter(), index.targets(), index.small_table(), index.displaced_table());
  });
}

// The same for the index of a 32- or 64-bit source's map (its small and displaced tables: 32-bit
// sources only).
template <class S>
void add_wide_index(std::vector<Call>& calls, IndexTable with, const std::vector<S>& run) {
  using D = u16;
  using T = std::uint16_t;
  static WideMapIndex<S, D> indexes[3];
  static const std::vector<MapEntry<S, D>> maps[3] = {map_of_keys<S, D>(500, S(70000)), map_of_keys<S, D>(12, S(70000)),
                                                      map_of_keys<S, D>(40, S(70000))};
  WideMapIndex<S, D>& index = indexes[static_cast<int>(with)];
  const std::vector<MapEntry<S, D>>& map = maps[static_cast<int>(with)];
  ASSERT_TRUE(index.build(std::span<const MapEntry<S, D>>(map)));
  if (with == IndexTable::Small) {
    ASSERT_TRUE(index.build_small_table());
  }
  if (with == IndexTable::Displaced) {
    ASSERT_TRUE(index.build_displaced_table());
  }
  const std::byte* source = bytes_of(run);
  std::byte* o = runs().out.data();
  static std::uint64_t mask_words[kMapChunkWords];
  std::uint64_t* masks = mask_words;
  const std::string at = std::string(sizeof(S) == 4 ? " 32-bit" : " 64-bit") + table_name(with);
  add(calls, "wide candidates" + at, kWideCandidateLoops<S>, [=, &index](auto loop) { loop(source, kN, index.filter(), masks); });
  add(calls, "wide hits" + at, kWideHitsLoops<S, T>, [=, &index](auto loop) { loop(source, o, kN, index.slots()); });
}

std::vector<Call> level_calls() {
  std::vector<Call> calls;
  add_plain_loops(calls);
  add_fast_paths(calls);
  add_mapped_loops<1>(calls);
  add_mapped_loops<kBlockMapEntries>(calls);
  add_byte_lookup<std::uint8_t>(calls);
  add_byte_lookup<std::uint16_t>(calls);
  add_byte_lookup<std::uint32_t>(calls);
  add_byte_lookup<std::uint64_t>(calls);
  add_byte_exceptions(calls);
  for (IndexTable with : {IndexTable::None, IndexTable::Small, IndexTable::Displaced}) {
    add_halfword_index(calls, with);
    add_wide_index<i32>(calls, with, runs().ints);
  }
  add_wide_index<f64>(calls, IndexTable::None, runs().f64s);  // the perfect hashes are for 32-bit sources
  // The float16 conversions of one value, which the software bodies stand for without F16C.
  if (testing::f16c_runs_here()) {
    calls.push_back({"f16c::widen", [] { f16c::widen(f16{0x3c00}); }});
    calls.push_back({"f16c::narrow", [] { f16c::narrow(1.5f); }});
  }
  return calls;
}

TEST(UpperState, NoLevelLoopLeavesItInUse) {
  if (!xinuse_readable()) GTEST_SKIP() << "the processor does not report XINUSE";
  const std::vector<Call> calls = level_calls();
  ASSERT_FALSE(HasFatalFailure());
  for (const Call& c : calls) {
    clear_upper_state();
    c.call();
    const bool in_use = upper_state_in_use();
    EXPECT_FALSE(in_use) << c.name;
  }
}

// The same through the engine's entry, one pair per family and per fast path, where the level
// chosen for this machine runs.
TEST(UpperState, NoConversionLeavesItInUse) {
  if (!xinuse_readable()) GTEST_SKIP() << "the processor does not report XINUSE";
  std::vector<f64> doubles = floats_with_faults<f64>();
  std::vector<f32> floats = floats_with_faults<f32>();
  std::vector<std::byte> out(kN * 8);
  const CastOptions<f64, f32> f64_f32{{}, RoundingMode::NearestEven, std::nullopt};
  const CastOptions<f32, u8> f32_u8{{}, RoundingMode::NearestEven, OutOfRangeMode::Clamp};
  const CastOptions<f32, i16> f32_i16{{}, RoundingMode::TowardsZero, std::nullopt};
  const CastOptions<f32, f16> f32_f16{{}, RoundingMode::NearestEven, std::nullopt};
  const CastOptions<f64, i32> f64_i32{{}, RoundingMode::NearestEven, std::nullopt};
  const CastOptions<f64, f32> f64_f32_zero{{}, RoundingMode::TowardsZero, std::nullopt};
  const CastOptions<f64, f16> f64_f16{{}, RoundingMode::NearestEven, OutOfRangeMode::Clamp};
  const CastOptions<i64, f64> i64_f64_zero{{}, RoundingMode::TowardsZero, std::nullopt};
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"float64 -> float32",
       [&] { convert<f64, f32>(SourceRun<f64>(doubles.data(), kN), TargetRun<f32>(out.data(), kN), f64_f32); }},
      {"float32 -> uint8 clamp",
       [&] { convert<f32, u8>(SourceRun<f32>(floats.data(), kN), TargetRun<u8>(out.data(), kN), f32_u8); }},
      {"float32 -> int16",
       [&] { convert<f32, i16>(SourceRun<f32>(floats.data(), kN), TargetRun<i16>(out.data(), kN), f32_i16); }},
      {"float32 -> float16",
       [&] { convert<f32, f16>(SourceRun<f32>(floats.data(), kN), TargetRun<f16>(out.data(), kN), f32_f16); }},
      {"float64 -> int32",
       [&] { convert<f64, i32>(SourceRun<f64>(doubles.data(), kN), TargetRun<i32>(out.data(), kN), f64_i32); }},
      {"float64 -> float32 towards-zero",
       [&] { convert<f64, f32>(SourceRun<f64>(doubles.data(), kN), TargetRun<f32>(out.data(), kN), f64_f32_zero); }},
      {"float64 -> float16 clamp",
       [&] { convert<f64, f16>(SourceRun<f64>(doubles.data(), kN), TargetRun<f16>(out.data(), kN), f64_f16); }},
      {"int64 -> float64 towards-zero",
       [&] { convert<i64, f64>(SourceRun<i64>(doubles.data(), kN), TargetRun<f64>(out.data(), kN), i64_f64_zero); }},
  };
  for (const auto& [name, call] : calls) {
    clear_upper_state();
    call();
    const bool in_use = upper_state_in_use();
    EXPECT_FALSE(in_use) << name;
  }
}

}  // namespace
}  // namespace tessaline
