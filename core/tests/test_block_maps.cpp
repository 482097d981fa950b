// The block loops with a short scalar map, at every level this processor runs, called directly on
// runs placed against guard pages at odd addresses, and the whole conversion with the map, both
// against the element rule: the first entry whose source equals the element gives its target's
// bits (a NaN element matches the first NaN source, -0 matches +0), every other element converts
// as a one-element run without a map does. Maps of 1, 2 and 5 entries, NaN, zero and infinity
// sources, NaN-payload and signed-zero targets, duplicates, hits at the first, a middle and the
// last element of a block.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "conversions/byte_lookup.hpp"
#include "conversions/direct.hpp"
#include "conversions/float_to_float.hpp"
#include "conversions/float_to_int.hpp"
#include "conversions/int_to_float.hpp"
#include "conversions/int_to_int.hpp"
#include "conversions/map_blocks.hpp"
#include "conversions/map_roads.hpp"
#include "conversions/mode_constant.hpp"
#include "exact_float.hpp"
#include "bits.hpp"
#include "guarded_run.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "map_oracle.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using testing::bits_of;
using testing::from_bits;
using testing::GuardedRun;
using testing::Map;
using testing::one_element;
using testing::Setting;
using testing::settings;
using testing::Sweep;
using testing::where;

// A value of T from a double (exact where T holds it), or a NaN of T with a payload and sign.
template <class T>
T value(double d) {
  if constexpr (std::is_floating_point_v<T> || std::is_same_v<T, f16>) {
    return exact::from_double<T>(d);
  } else {
    return static_cast<T>(static_cast<std::int64_t>(d));
  }
}
template <class T>
T nan_of(bool negative, unsigned payload) {
  if constexpr (std::is_same_v<T, f16>) {
    return f16{
        static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | 0x7c00u | (payload & 0x3ffu ? payload & 0x3ffu : 1u))};
  } else if constexpr (std::is_same_v<T, f32>) {
    return std::bit_cast<f32>((negative ? 0x80000000u : 0u) | 0x7f800000u |
                              (payload & 0x7fffffu ? payload & 0x7fffffu : 1u));
  } else {
    const std::uint64_t p = payload ? payload : 1u;
    return std::bit_cast<f64>((negative ? 0x8000000000000000u : 0u) | 0x7ff0000000000000u | p);
  }
}

template <class T>
constexpr bool is_float_type = std::is_floating_point_v<T> || std::is_same_v<T, f16>;

// The targets the maps use: NaNs with payloads (a signalling one among them) and both zeros for
// a float target, the limits and values between them for an integer one.
template <class D>
std::vector<D> targets() {
  if constexpr (is_float_type<D>) {
    return {nan_of<D>(false, 0x155), value<D>(-0.0), nan_of<D>(true, 0x3),
            value<D>(0.0),           value<D>(-2.5), value<D>(std::numeric_limits<double>::infinity())};
  } else {
    return {std::numeric_limits<D>::max(), std::numeric_limits<D>::min(), D{42}, D{0}, D{7}, D{1}};
  }
}

// The maps of each shape: 1, 2 and 5 entries (the last with a duplicate that never wins and, for
// a float source, a second NaN source that never wins either), and 5 distinct entries, which the
// loops do not take (the whole conversion keeps the element path for them).
template <class S, class D>
std::vector<Map<S, D>> maps() {
  const std::vector<D> t = targets<D>();
  if constexpr (is_float_type<S>) {
    const S inf = value<S>(std::numeric_limits<double>::infinity());
    return {
        {{nan_of<S>(true, 0x21), t[0]}},
        // A source that fails without the map (outside the target, or overflowing float32).
        {{value<S>(-0.0), t[1]}, {value<S>(std::is_same_v<S, f64> ? 1e300 : 1e6), t[2]}},
        {{value<S>(1.5), t[3]},
         {nan_of<S>(false, 0x7), t[1]},
         {value<S>(1.5), t[4]},
         {inf, t[5]},
         {nan_of<S>(true, 0x9), t[2]}},
        {{value<S>(0.5), t[0]},
         {value<S>(1.5), t[1]},
         {value<S>(2.5), t[2]},
         {value<S>(3.75), t[3]},
         {value<S>(-1.5), t[4]}},
    };
  } else {
    constexpr S lo = std::numeric_limits<S>::min(), hi = std::numeric_limits<S>::max();
    std::vector<Map<S, D>> shapes{
        {{value<S>(7), t[0]}},
        {{lo, t[1]}, {value<S>(100), t[2]}},
        {{value<S>(7), t[3]}, {hi, t[4]}, {value<S>(7), t[0]}, {value<S>(0), t[5]}, {value<S>(-1), t[2]}},
        {{value<S>(1), t[0]}, {value<S>(2), t[1]}, {value<S>(3), t[2]}, {value<S>(4), t[3]}, {value<S>(5), t[4]}},
    };
    if constexpr (PairInfo<S, D>::family == Family::IF && PairInfo<S, D>::kind == PairKind::Engine) {
      // Three entries (fewer than the loops' four), one of them to -inf, and a source that
      // rounds in every mode.
      const Map<S, D> three{{value<S>(-1), value<D>(-std::numeric_limits<double>::infinity())},
                            {static_cast<S>(hi - 2), t[1]},
                            {value<S>(42), t[0]}};
      shapes.insert(shapes.end() - 1, three);
    }
    return shapes;
  }
}

// The elements runs are drawn from: the map sources among them, and values that fail or leave.
template <class S>
std::vector<S> pool() {
  if constexpr (is_float_type<S>) {
    std::vector<S> p;
    for (double d : {0.5, 1.5, 2.5, -0.5, -1.5, 3.75, 100.25, 200.0, 255.5, 7.0, -7.0, -0.0, 0.0, 300.0, 1e6, -1e6,
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
      p.push_back(value<S>(d));
    // Next to the integer targets' bounds, within +-2^31 (where the loops' arithmetic under Wrap
    // may end), and a float32 just below 1/2.
    for (double d : {-129.0, -128.5, 127.5, 128.0, 256.0, -32768.5, -32769.0, 32767.5, 32768.0, 65535.5, 65536.0,
                     0x1.fffffep30, -0x1.fffffep30, 0x1p31 - 1.5, 0x1.fffffep-2}) {
      const S x = value<S>(d);
      if (std::fabs(exact::to_double(x)) < 0x1p31 - 1) p.push_back(x);
    }
    if constexpr (std::is_same_v<S, f64>) p.push_back(1e300);  // overflows float32
    p.push_back(nan_of<S>(false, 0x21));
    p.push_back(nan_of<S>(true, 0x4));
    return p;
  } else {
    std::vector<S> p;
    for (double d : {0.0, 1.0, -1.0, 2.0, 7.0, 42.0, 100.0, 127.0, 128.0, 255.0, 256.0, -128.0, -129.0, 65535.0,
                     65536.0, -40000.0})
      p.push_back(value<S>(d));
    p.push_back(std::numeric_limits<S>::min());
    p.push_back(std::numeric_limits<S>::max());
    if constexpr (sizeof(S) == 8) {
      // Beyond 32 bits, with a low half inside every narrow target.
      p.push_back(static_cast<S>(0x100000005));
      p.push_back(static_cast<S>(0xffffffff00000005));
    }
    return p;
  }
}

// The pool, and for a floating target the values that its block loops round with care: ties
// between two float32 or float64 values and their neighbours, ties whose even side is the next
// binade, integers whose nearest binary64 value is a float32 tie they are not, float32's
// overflow threshold and the ties among its subnormals.
template <class S, class D>
std::vector<S> pool_of() {
  std::vector<S> p = pool<S>();
  if constexpr (PairInfo<S, D>::family == Family::IF && !std::is_same_v<D, f16>) {
    constexpr long long p24 = 1LL << 24, p31 = 1LL << 31, p53 = 1LL << 53, p60 = 1LL << 60, p36 = 1LL << 36;
    for (long long e : {p24 + 1, p24 + 3, -(p24 + 1), p31 - 64, p31 - 63, p53 + 1, -(p53 + 3), p60 + p36 + 1,
                        -(p60 + p36 - 1), 0x7fffffffffffffffLL - (1LL << 38) + 1, 0x7fffffffffffffffLL - 511})
      if (static_cast<long long>(static_cast<S>(e)) == e) p.push_back(static_cast<S>(e));
    for (unsigned long long e : {(1ULL << 32) - 128, (1ULL << 63) + (1ULL << 39) + 1, ~0ULL - (1ULL << 39) + 1})
      if (!std::is_signed_v<S> && static_cast<unsigned long long>(static_cast<S>(e)) == e)
        p.push_back(static_cast<S>(e));
  } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32>) {
    for (double d : {0x1.fffffep127, 0x1.ffffffp127, 0x1.fffffefffffffp127, -0x1.ffffffp127, 0x1p-150, 0x1.8p-149,
                     -0x1.0000000000001p-150, 0x1.000001p0, -0x1.0000010000001p0, 0x1.0000030p0})
      p.push_back(d);
  }
  return p;
}

template <class S, class D>
struct LevelLoop {
  const char* name;
  MappedLoop<S, D> loop;
  std::size_t block;
};

// Every level's mapped loop of the pair for the setting and the map's size, as the conversion
// would pick it; none where the pair's conversion has no mapped loop for the setting.
template <class S, class D, std::size_t Entries>
std::vector<LevelLoop<S, D>> loops_of(const Setting& s) {
  using Row = PairInfo<S, D>;
  const RangeRule rule = range_rule(s.range);
  std::vector<LevelLoop<S, D>> out;
  // Every level's loop that runs here, from the table the conversion picks from.
  auto add = [&](const auto& table, std::size_t block) {
    for (const auto& entry : testing::entries_here(table)) out.push_back({entry.name, entry.loop, block});
  };
  if constexpr (Row::kind == PairKind::Direct) {
    add(direct_mapped_loops<S, D, Entries>, kDirectBlock);
  } else if constexpr (Row::family == Family::II) {
    if (rule == RangeRule::Clamp) add(int_mapped_loops<S, D, RangeRule::Clamp, Entries>, kIntBlock);
    if (rule == RangeRule::Wrap) add(int_mapped_loops<S, D, RangeRule::Wrap, Entries>, kIntBlock);
    if (rule == RangeRule::Check) add(int_mapped_loops<S, D, RangeRule::Check, Entries>, kIntBlock);
  } else if constexpr (Row::family == Family::FI) {
    with_mode_constant(s.mode, [&](auto m) {
      constexpr RoundingMode::Value Mode = decltype(m)::value;
      auto add_rule = [&](auto rule_constant) {
        constexpr RangeRule Rule = decltype(rule_constant)::value;
        add(float_to_int_detail::mapped_loops<S, D, Mode, Rule, Entries>, kFloatIntBlock);
      };
      if (rule == RangeRule::Clamp) add_rule(std::integral_constant<RangeRule, RangeRule::Clamp>{});
      if (rule == RangeRule::Wrap) add_rule(std::integral_constant<RangeRule, RangeRule::Wrap>{});
      if (rule == RangeRule::Check) add_rule(std::integral_constant<RangeRule, RangeRule::Check>{});
    });
  } else if constexpr (Row::family == Family::IF && !std::is_same_v<D, f16>) {
    with_mode_constant(s.mode, [&](auto m) {
      constexpr RoundingMode::Value Mode = decltype(m)::value;
      add(int_to_float_detail::int_to_float_mapped_loops<S, D, Mode, Entries>, kFloatTargetBlock);
    });
  } else if constexpr (std::is_same_v<S, f16> && Row::family == Family::FF) {
    // float16 to float16 and its widenings: a loop by F16C only.
    add(float_to_float_detail::f16_mapped_loops<D, Entries>, kFloatTargetBlock);
  } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32>) {
    namespace ff = float_to_float_detail;
    if (s.mode == RoundingMode::NearestEven) {
      if (rule == RangeRule::Clamp)
        add(ff::f64_to_f32_nearest_mapped_loops<RangeRule::Clamp, Entries>, kNarrowBlock);
      else
        add(ff::f64_to_f32_nearest_mapped_loops<RangeRule::Check, Entries>, kNarrowBlock);
    } else {
      with_mode_constant(s.mode, [&](auto m) {
        constexpr RoundingMode::Value Mode = decltype(m)::value;
        if constexpr (Mode != RoundingMode::NearestEven) {
          if (rule == RangeRule::Clamp)
            add(ff::f64_to_f32_mapped_loops<Mode, RangeRule::Clamp, Entries>, kFloatTargetBlock);
          else
            add(ff::f64_to_f32_mapped_loops<Mode, RangeRule::Check, Entries>, kFloatTargetBlock);
        }
      });
    }
  }
  return out;
}

// A run of n elements from the pool, with the map's sources placed at the first, a middle and
// the last element of blocks, and failing elements only in the blocks from `clean_blocks` on.
// Every fourth block holds no element the map takes, so loops that skip the map for such a block
// are checked both ways.
template <class S, class D>
std::vector<S> run_values(std::mt19937_64& rng, const Map<S, D>& map, std::size_t n, std::size_t block,
                          const std::vector<S>& plain, const std::vector<S>& all, std::size_t clean_blocks) {
  const auto unmapped = [&map](const std::vector<S>& from) {
    std::vector<S> out;
    for (S x : from)
      if (!find_entry(std::span<const MapEntry<S, D>>(map), x)) out.push_back(x);
    return out;
  };
  const std::vector<S> plain_unmapped = unmapped(plain), all_unmapped = unmapped(all);
  const auto untouched = [block](std::size_t i) { return i / block % 4 == 3; };
  std::vector<S> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<S>& from = i < clean_blocks * block ? (untouched(i) ? plain_unmapped : plain)
                                                          : (untouched(i) ? all_unmapped : all);
    v[i] = from[rng() % from.size()];
  }
  std::size_t k = 0;
  for (std::size_t b = 0; b * block < n; ++b)
    for (std::size_t at : {std::size_t{0}, block / 2 + b % 3, block - 1}) {
      const std::size_t i = b * block + at;
      if (i < n && !untouched(i)) v[i] = map[k++ % map.size()].source;
    }
  return v;
}

// Whether a value fails its conversion (with the map taken into account).
template <class S, class D>
bool fails(S x, const CastOptions<S, D>& options) {
  D scratch;
  return one_element<S, D>(x, scratch, options).has_value();
}

// Whether a block loop leaves the block holding x to the element rule: x fails, or under Wrap a
// float x lies beyond the block arithmetic's exact reach (where the element rule reduces it).
template <class S, class D>
bool leaves(S x, const CastOptions<S, D>& options) {
  if (fails<S, D>(x, options)) return true;
  if constexpr (PairInfo<S, D>::family == Family::FI) {
    if (find_entry(std::span<const MapEntry<S, D>>(options.scalar_map), x)) return false;
    const double d = exact::to_double(x);
    return range_rule(options.out_of_range) == RangeRule::Wrap && std::fabs(d) >= 0x1p31;
  }
  return false;
}

template <class S, class D, std::size_t Entries>
void check_loops(const Setting& s, const Map<S, D>& map, std::mt19937_64& rng) {
  const CastOptions<S, D> options{map, s.mode, s.range};
  const std::optional<BlockMapOf<S, D>> block_map = block_map_of(std::span<const MapEntry<S, D>>(map));
  ASSERT_TRUE(block_map.has_value());
  if (Entries == 1 && block_map->count > 1) return;
  const std::vector<S> all = pool_of<S, D>();
  std::vector<S> plain;
  for (S x : all)
    if (!fails<S, D>(x, options)) plain.push_back(x);
  for (const LevelLoop<S, D>& level : loops_of<S, D, Entries>(s)) {
    // With 3 clean blocks the first failing elements lie in a block the map takes nothing of.
    for (std::size_t clean : {std::size_t{5}, std::size_t{2}, std::size_t{3}}) {
      const std::size_t n = 4 * level.block + 3 + rng() % 3;
      const std::vector<S> values = run_values<S, D>(rng, map, n, level.block, plain, all, clean);
      for (GuardedRun::Place place : {GuardedRun::Place::AtEnd, GuardedRun::Place::AtStart}) {
        GuardedRun source(n * sizeof(S), place);
        source.fill(values);
        source.seal();
        GuardedRun target(n * sizeof(D), place);
        const LoopEnd end = level.loop(source.data(), target.data(), n, *block_map);
        const std::string at = where<S, D>(s, map.size(), level.name, n);
        ASSERT_EQ(end.index % level.block, 0u) << at;
        // The loop takes every whole block up to the first one holding an element it leaves.
        std::size_t first_failing = n;
        for (std::size_t i = 0; i < n && first_failing == n; ++i)
          if (leaves<S, D>(values[i], options)) first_failing = i;
        EXPECT_EQ(end.index, std::min(first_failing, n) / level.block * level.block) << at;
        for (std::size_t i = 0; i < end.index; ++i) {
          D want;
          ASSERT_FALSE((one_element<S, D>(values[i], want, options))) << at << " element " << i;
          ASSERT_EQ(bits_of(target.get<D>(i)), bits_of(want)) << at << " element " << i;
        }
        for (std::size_t b = end.index * sizeof(D); b < n * sizeof(D); ++b)
          ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at << " byte " << b;
        ASSERT_TRUE(target.canaries_intact()) << at;
      }
    }
  }
}

// The whole conversion with the map: every element before the first failing one as the element
// rule stores it, the same error, the failing element and the rest untouched.
template <class S, class D>
void check_conversion(const Setting& s, const Map<S, D>& map, std::mt19937_64& rng) {
  const CastOptions<S, D> options{map, s.mode, s.range};
  const std::vector<S> all = pool_of<S, D>();
  std::vector<S> plain;
  for (S x : all)
    if (!fails<S, D>(x, options)) plain.push_back(x);
  for (std::size_t clean : {std::size_t{9}, std::size_t{3}}) {
    const std::size_t n = 4 * 64 + 5 + rng() % 7;
    const std::vector<S> values = run_values<S, D>(rng, map, n, 32, plain, all, clean);
    GuardedRun source(n * sizeof(S), GuardedRun::Place::AtEnd);
    source.fill(values);
    source.seal();
    GuardedRun target(n * sizeof(D), GuardedRun::Place::AtEnd);
    const CastResult got = convert<S, D>(SourceRun<S>(source.data(), n), TargetRun<D>(target.data(), n), options);
    const std::string at = where<S, D>(s, map.size(), "run", n);
    std::size_t i = 0;
    for (; i < n; ++i) {
      D want;
      if (const CastResult error = one_element<S, D>(values[i], want, options)) {
        ASSERT_TRUE(got.has_value()) << at;
        EXPECT_EQ(got->kind, error->kind) << at;
        EXPECT_EQ(got->fmt(), error->fmt()) << at;
        break;
      }
      ASSERT_EQ(bits_of(target.get<D>(i)), bits_of(want)) << at << " element " << i;
    }
    if (i == n) {
      EXPECT_FALSE(got.has_value()) << at;
    }
    for (std::size_t b = i * sizeof(D); b < n * sizeof(D); ++b)
      ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at << " byte " << b;
    ASSERT_TRUE(target.canaries_intact()) << at;
  }
}

template <class S, class D>
void check_pair() {
  std::mt19937_64 rng(0x5eed + sizeof(S) * 16 + sizeof(D));
  const std::vector<Map<S, D>> shapes = maps<S, D>();
  for (const Setting& s : settings<S, D>(Sweep::EveryMappedLoop)) {
    for (std::size_t m = 0; m < shapes.size(); ++m) {
      check_conversion<S, D>(s, shapes[m], rng);
      if (m + 1 == shapes.size()) {
        // Five distinct entries: too many for the loops.
        EXPECT_FALSE(block_map_of(std::span<const MapEntry<S, D>>(shapes[m])).has_value());
        continue;
      }
      check_loops<S, D, 1>(s, shapes[m], rng);
      check_loops<S, D, kBlockMapEntries>(s, shapes[m], rng);
    }
  }
}

TEST(BlockMapModel, FloatToInteger) {
  check_pair<f32, u8>();
  check_pair<f32, i16>();
  check_pair<f64, i16>();
  check_pair<f16, i32>();
  check_pair<f32, i64>();
  check_pair<f64, u64>();
  check_pair<f64, u32>();
  check_pair<f32, u32>();
  check_pair<f32, i32>();
  check_pair<f64, i8>();
  check_pair<f64, i32>();
  check_pair<f16, u16>();
}

TEST(BlockMapModel, IntegerToInteger) {
  check_pair<i32, u8>();
  check_pair<i32, i16>();
  check_pair<u32, u16>();
  check_pair<u32, i8>();
  check_pair<u64, i8>();
  check_pair<i64, u8>();
  check_pair<i64, i16>();
  check_pair<u64, u16>();
  check_pair<i8, u64>();
  check_pair<i64, i32>();
  check_pair<u16, i16>();
}

// A block whose only element outside the target is so through its high half alone (its low half
// is a value of the target, even the limit it would be clamped to), under Check: every level
// leaves it, after taking the block before.
template <class S, class D>
void check_high_half_leaves() {
  const Map<S, D> map{{S{7}, D{1}}};
  const BlockMapOf<S, D> block_map = *block_map_of(std::span<const MapEntry<S, D>>(map));
  constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
  const std::uint64_t hi = static_cast<std::uint64_t>(std::numeric_limits<D>::max());
  const std::uint64_t lo = static_cast<std::uint64_t>(static_cast<std::int64_t>(std::numeric_limits<D>::min()));
  for (std::uint64_t bits : {k32 + 5, 0 - k32 + 5, k32 + hi, lo - k32}) {
    const S outside = static_cast<S>(bits);
    std::vector<S> values(2 * kIntBlock + 5);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<S>(i % 100);
    values[kIntBlock + 9] = outside;
    GuardedRun source(values.size() * sizeof(S), GuardedRun::Place::AtEnd);
    source.fill(values);
    source.seal();
    for (const LevelLoop<S, D>& level : loops_of<S, D, 1>({RoundingMode::NearestEven, std::nullopt})) {
      GuardedRun target(values.size() * sizeof(D), GuardedRun::Place::AtEnd);
      const LoopEnd end = level.loop(source.data(), target.data(), values.size(), block_map);
      EXPECT_EQ(end.index, kIntBlock) << level.name;
      for (std::size_t i = 0; i < end.index; ++i)
        ASSERT_EQ(target.get<D>(i), i % 100 == 7 ? D{1} : static_cast<D>(i % 100)) << level.name << " " << i;
    }
  }
}

TEST(BlockMapModel, HighHalfOutsideLeaves) {
  check_high_half_leaves<i64, u8>();
  check_high_half_leaves<u64, u16>();
  check_high_half_leaves<i64, i8>();
}

TEST(BlockMapModel, DirectPairs) {
  check_pair<u16, f32>();
  check_pair<i32, i64>();
  check_pair<f32, f32>();
  check_pair<u8, f64>();
  check_pair<i16, i16>();
  check_pair<u8, u8>();
  check_pair<i8, i8>();
}

TEST(BlockMapModel, Float64ToFloat32) { check_pair<f64, f32>(); }

TEST(BlockMapModel, IntegerToFloat) {
  check_pair<i32, f32>();
  check_pair<u32, f32>();
  check_pair<i64, f32>();
  check_pair<u64, f32>();
  check_pair<i64, f64>();
  check_pair<u64, f64>();
}

TEST(BlockMapModel, Float16ToFloat) {
  check_pair<f16, f16>();
  check_pair<f16, f32>();
  check_pair<f16, f64>();
}

// Maps longer than the block loops take, on 8-bit sources, over runs long enough for the table of
// the source's values: 16 entries whose later duplicates (with other targets) never win, and 5;
// every element as the element rule gives it, the same error at the same element under Check.
template <class S, class D>
void check_long_maps() {
  std::mt19937_64 rng(0x10c0 + sizeof(D));
  const std::vector<D> t = targets<D>();
  Map<S, D> sixteen;
  for (int k = 0; k < 16; ++k) sixteen.push_back({static_cast<S>(k * 37 - 100), t[k % t.size()]});
  sixteen.push_back({static_cast<S>(-100), t[1]});  // shadowed by the first entry
  sixteen.push_back({static_cast<S>(11), t[2]});    // shadowed by the fourth
  const Map<S, D> five{{S{1}, t[0]}, {S{2}, t[1]}, {S{3}, t[2]}, {S{4}, t[3]}, {S{5}, t[4]}};
  for (const Map<S, D>& map : {sixteen, five}) {
    ASSERT_FALSE(block_map_of(std::span<const MapEntry<S, D>>(map)).has_value());
    for (const Setting& s : settings<S, D>(Sweep::EveryMappedLoop)) {
      const CastOptions<S, D> options{map, s.mode, s.range};
      std::vector<S> all;
      for (unsigned v = 0; v < 256; ++v) all.push_back(from_bits<S>(v));
      std::vector<S> plain;
      for (S x : all)
        if (!fails<S, D>(x, options)) plain.push_back(x);
      for (std::size_t clean : {std::size_t{12}, std::size_t{5}}) {
        const std::size_t n = kByteTableThreshold.from + 1000 + rng() % 7;
        const std::vector<S> values = run_values<S, D>(rng, map, n, 128, plain, all, clean);
        std::vector<D> out(n + 1, t[2]);
        const CastResult got = convert<S, D>(SourceRun<S>(values.data(), n), TargetRun<D>(out.data(), n), options);
        const std::string at = where<S, D>(s, map.size(), "lookup", n);
        std::size_t i = 0;
        for (; i < n; ++i) {
          D want;
          if (const CastResult error = one_element<S, D>(values[i], want, options)) {
            ASSERT_TRUE(got.has_value()) << at;
            EXPECT_EQ(got->fmt(), error->fmt()) << at;
            break;
          }
          ASSERT_EQ(bits_of(out[i]), bits_of(want)) << at << " element " << i;
        }
        if (i == n) {
          EXPECT_FALSE(got.has_value()) << at;
        }
        for (; i <= n; ++i) ASSERT_EQ(bits_of(out[i]), bits_of(t[2])) << at << " untouched " << i;
      }
    }
  }
}

TEST(BlockMapModel, LongMapsOnByteSources) {
  check_long_maps<u8, u8>();
  check_long_maps<i8, u8>();
  check_long_maps<u8, i8>();
  check_long_maps<i8, u16>();
  check_long_maps<i8, i64>();
  check_long_maps<u8, f64>();
  check_long_maps<i8, i8>();
}

// Elements per block of the byte lookups: a loop takes whole blocks and leaves the rest.
constexpr std::size_t kByteBlock = 32;

// Every level's lookup of 8-bit elements that runs here, from the table the conversion picks
// from, called directly on runs against guard pages: every element of the whole blocks it takes
// is its table entry, it stops at the first block holding a failing value (with can_fail) and
// writes nothing else.
TEST(BlockMapModel, ByteLookupBlocks) {
  const auto entries = testing::entries_here(byte_lookup_loops<std::uint8_t>);
  if (entries.empty()) GTEST_SKIP() << "no level here has a byte lookup";
  std::mt19937_64 rng(0xb17e);
  for (bool can_fail : {false, true}) {
    ByteTable table;
    for (unsigned v = 0; v < 256; ++v) {
      table.result[v] = static_cast<std::uint8_t>(rng());
      table.fails[v] = can_fail && v % 61 == 60 ? 0xff : 0;  // 60, 121, 182, 243
    }
    table.can_fail = can_fail;
    // The loop takes pairs of blocks, then single ones: the first failing value from 200 on, or
    // (in a run of 300) at the first lane of a pair, the last of a pair's second block, in the
    // single block after the pairs and in the last, partial block.
    struct Run {
      std::size_t n, first_failing;
    };
    for (const Run run : {Run{31, 200}, Run{32, 200}, Run{300, 200}, Run{1000, 200}, Run{300, 64}, Run{300, 127},
                          Run{300, 270}, Run{300, 295}}) {
      const std::size_t n = run.n;
      std::vector<std::uint8_t> values(n);
      for (std::size_t i = 0; i < n; ++i) {
        values[i] = static_cast<std::uint8_t>(rng());
        if (table.fails[values[i]] && i < run.first_failing) values[i] ^= 1;  // failing values only from there on
      }
      if (can_fail && run.first_failing < n) values[run.first_failing] = 121;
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
          GuardedRun target(n, place);
          const LoopEnd end = entry.loop(source.data(), target.data(), n, table);
          const std::string at = std::string(entry.name) + " n " + std::to_string(n) + (can_fail ? " can fail" : "");
          EXPECT_EQ(end.index, first_failing / kByteBlock * kByteBlock) << at;
          EXPECT_EQ(end.stop, end.index == n ? LoopStop::Done : LoopStop::Left) << at;
          for (std::size_t i = 0; i < end.index; ++i)
            ASSERT_EQ(target.get<std::uint8_t>(i), table.result[values[i]]) << at << " element " << i;
          for (std::size_t b = end.index; b < n; ++b) ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at;
          ASSERT_TRUE(target.canaries_intact()) << at;
        }
      }
    }
  }
}

// What the loops are handed: NaN sources stand apart (the first one's target), duplicates and
// sources equal to an earlier one (-0 after +0) are dropped, and the rest padded.
TEST(BlockMapModel, BuiltFromTheMap) {
  const Map<f32, u8> map{{0.0f, 1}, {nan_of<f32>(true, 5), 2}, {-0.0f, 3}, {4.5f, 4}, {nan_of<f32>(false, 1), 5}};
  const std::optional<BlockMapOf<f32, u8>> block = block_map_of(std::span<const MapEntry<f32, u8>>(map));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->count, 2u);
  EXPECT_TRUE(block->has_nan);
  EXPECT_EQ(block->nan_target, 2);
  EXPECT_EQ(block->targets[0], 1);
  EXPECT_EQ(block->targets[1], 4);
  for (std::size_t e = 2; e < kBlockMapEntries; ++e) EXPECT_EQ(block->targets[e], block->targets[0]);
  const Map<f32, u8> only_nan{{nan_of<f32>(false, 1), 9}};
  const std::optional<BlockMapOf<f32, u8>> nan_block = block_map_of(std::span<const MapEntry<f32, u8>>(only_nan));
  ASSERT_TRUE(nan_block.has_value());
  EXPECT_EQ(nan_block->count, 0u);
  for (std::size_t e = 0; e < kBlockMapEntries; ++e) EXPECT_TRUE(std::isnan(nan_block->sources[e]));
}

}  // namespace
}  // namespace tessaline
