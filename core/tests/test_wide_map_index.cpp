// The index of a long map on a 32- or 64-bit source against find_entry, the element rule's own
// lookup: the same entry for every key, every special value and random misses, on maps of 1 to
// kWideMapKeys distinct keys with NaN keys of several payloads, both zeros, duplicates and keys
// at the type's limits. Then every level's candidate loop, called directly on chunks at odd
// addresses and against guard pages: it marks every element that hits, nothing at or past m,
// and the same bits at every level; and the filter's false candidates stay rare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "bits.hpp"
#include "conversions/wide_map_index.hpp"
#include "guarded_run.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"
#include "tessaline/scalar_map.hpp"

namespace tessaline {
namespace {

using testing::Bits;
using testing::bits_of;
using testing::from_bits;
using testing::GuardedRun;

template <class S>
std::string text_of(S x) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(bits_of(x)));
  return buffer;
}

// A NaN of S with the sign and the payload's low bits (never 0, which would be an infinity).
template <class S>
S nan_of(bool negative, std::uint64_t payload) {
  constexpr int mantissa = std::numeric_limits<S>::digits - 1;
  constexpr Bits<S> sign = Bits<S>{1} << (sizeof(S) * 8 - 1);
  constexpr Bits<S> fraction = (Bits<S>{1} << mantissa) - 1;
  const Bits<S> p = static_cast<Bits<S>>(payload) & fraction;
  return from_bits<S>((negative ? sign : 0) | (~sign & ~fraction) | (p ? p : 1));
}

// The values at the edges of S: the limits, both zeros, the infinities, the denormals' ends,
// NaNs of several payloads (signalling among them), values whose bits differ in the lowest bit
// or only in the high half, and values that differ only above the filter's hash bits.
template <class S>
std::vector<S> edge_values() {
  using L = std::numeric_limits<S>;
  std::vector<S> v{L::lowest(), L::max(), L::min(), S(0), S(1), S(2), S(3)};
  if constexpr (std::is_floating_point_v<S>) {
    for (S x : {S(-0.0), L::infinity(), -L::infinity(), L::denorm_min(), -L::denorm_min(), -L::min(), S(-1),
                std::nextafter(S(1), S(2)), std::nextafter(S(1), S(0)), std::nextafter(L::max(), S(0)), S(0.1), S(-2.5)})
      v.push_back(x);
    v.push_back(std::nextafter(L::min(), S(0)));  // the largest denormal
    v.push_back(from_bits<S>(bits_of(S(1000)) ^ 1));
    for (int i = 0; i < 8; ++i) v.push_back(S(1 << i) * S(1 << i));  // differ only in the exponent
    v.push_back(nan_of<S>(false, Bits<S>{1} << (std::numeric_limits<S>::digits - 2)));  // the quiet NaN
    v.push_back(nan_of<S>(true, Bits<S>{1} << (std::numeric_limits<S>::digits - 2)));
    v.push_back(nan_of<S>(false, 1));  // signalling
    v.push_back(nan_of<S>(true, 0x2a5));
    v.push_back(nan_of<S>(false, ~std::uint64_t{0}));
  } else {
    v.push_back(static_cast<S>(L::lowest() + 1));
    v.push_back(static_cast<S>(L::max() - 1));
    v.push_back(static_cast<S>(-1));  // the maximum of an unsigned S
    v.push_back(static_cast<S>(Bits<S>{1} << (sizeof(S) * 8 - 1)));
    v.push_back(static_cast<S>((Bits<S>{1} << (sizeof(S) * 8 - 1)) | 1));
    v.push_back(static_cast<S>(Bits<S>{1} << (sizeof(S) * 8 - 2)));
    v.push_back(static_cast<S>(Bits<S>{3} << (sizeof(S) * 8 - 2)));
    if constexpr (sizeof(S) == 8) {
      v.push_back(static_cast<S>(0x100000000ull));
      v.push_back(static_cast<S>(0x100000001ull));
      v.push_back(static_cast<S>(0xffffffffull));
      v.push_back(static_cast<S>(0x7fffffff00000000ull));
    }
  }
  return v;
}

template <class S>
S random_value(std::mt19937_64& rng) {
  return from_bits<S>(static_cast<Bits<S>>(rng()));
}

// A value no key of `taken` equals (a miss), drawn at random, half of them small.
template <class S>
S random_miss(std::mt19937_64& rng, const std::vector<S>& keys) {
  for (;;) {
    S x = random_value<S>(rng);
    if (rng() % 2) {
      if constexpr (std::is_floating_point_v<S>) {
        x = static_cast<S>(static_cast<int>(rng() % 4096) - 2048);
      } else {
        x = static_cast<S>(rng() % 4096);
      }
    }
    bool hit = false;
    for (S k : keys) hit |= k == x || (x != x && k != k);
    if (!hit) return x;
  }
}

// `count` distinct keys that are no NaN: the edge values first, then small values, then random
// ones; two zeros count as one key.
template <class S>
std::vector<S> distinct_keys(std::size_t count, std::mt19937_64& rng) {
  std::vector<S> keys;
  std::set<Bits<S>> seen;
  auto add = [&](S x) {
    if (keys.size() == count || x != x) return;
    if (!seen.insert(x == S(0) ? Bits<S>{0} : bits_of(x)).second) return;
    keys.push_back(x);
  };
  for (S x : edge_values<S>()) add(x);
  for (int i = 0; i < 100; ++i) add(static_cast<S>(10 + 7 * i));
  while (keys.size() < count) add(random_value<S>(rng));
  return keys;
}

template <class D>
D target_of(std::size_t e) {
  if constexpr (std::is_floating_point_v<D>) {
    return static_cast<D>(e) + D(0.5);
  } else {
    return static_cast<D>(e * 37 + 1);
  }
}

// A map of `keys` in a shuffled order with, interleaved, duplicates of some keys (later, with
// other targets, so that they never win), the other zero when a zero key is in, and, for a float
// source, NaN keys of several payloads and signs.
template <class S, class D>
std::vector<MapEntry<S, D>> map_of(const std::vector<S>& keys, std::mt19937_64& rng) {
  std::vector<S> sources = keys;
  std::shuffle(sources.begin(), sources.end(), rng);
  std::vector<MapEntry<S, D>> map;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    map.push_back({sources[i], target_of<D>(map.size())});
    if (i % 3 == 1) map.push_back({sources[i / 2], target_of<D>(map.size())});
    if constexpr (std::is_floating_point_v<S>) {
      if (sources[i] == S(0)) map.push_back({-sources[i], target_of<D>(map.size())});
      if (i % 4 == 0) map.push_back({nan_of<S>(i % 8 == 0, 0x15 + i), target_of<D>(map.size())});
    }
  }
  return map;
}

// Every key, every edge value, NaNs of every kind, the keys' neighbours in their bits and random
// misses.
template <class S>
std::vector<S> queries(const std::vector<S>& keys, std::mt19937_64& rng) {
  std::vector<S> q = keys;
  for (S x : edge_values<S>()) q.push_back(x);
  for (S k : keys) {
    q.push_back(from_bits<S>(bits_of(k) ^ 1));
    q.push_back(from_bits<S>(bits_of(k) + (Bits<S>{1} << (sizeof(S) * 4))));
  }
  if constexpr (std::is_floating_point_v<S>) {
    for (unsigned p : {1u, 2u, 0x155u, 0xfffu}) {
      q.push_back(nan_of<S>(false, p));
      q.push_back(nan_of<S>(true, p));
    }
  }
  for (int i = 0; i < 2000; ++i) q.push_back(random_miss(rng, keys));
  return q;
}

template <class S, class D>
void expect_finds_as_find_entry(const WideMapIndex<S, D>& index, std::span<const MapEntry<S, D>> map,
                                const std::vector<S>& xs) {
  for (S x : xs) {
    const MapEntry<S, D>* expected = find_entry(map, x);
    ASSERT_EQ(index.find(x), expected) << "element " << text_of(x) << ", map of " << map.size() << " entries";
  }
}

template <class S>
class WideMapIndexTest : public ::testing::Test {};
using WideSources = ::testing::Types<i32, u32, i64, u64, f32, f64>;
TYPED_TEST_SUITE(WideMapIndexTest, WideSources);

constexpr std::size_t kKeyCounts[] = {1, 5, 16, 64, 256, kWideMapKeys};

template <class S, class D>
void check_find_on_every_map_size() {
  std::mt19937_64 rng(sizeof(S) * 31 + sizeof(D) + std::is_floating_point_v<S>);
  for (std::size_t count : kKeyCounts) {
    SCOPED_TRACE(count);
    const std::vector<S> keys = distinct_keys<S>(count, rng);
    const std::vector<MapEntry<S, D>> map = map_of<S, D>(keys, rng);
    WideMapIndex<S, D> index;
    ASSERT_TRUE(index.build(map));
    expect_finds_as_find_entry<S, D>(index, map, queries(keys, rng));
  }
}

TYPED_TEST(WideMapIndexTest, FindsTheEntryFindEntryFinds) {
  check_find_on_every_map_size<TypeParam, u8>();
  check_find_on_every_map_size<TypeParam, f64>();
}

// The first entry of a key wins whatever comes after it, a zero key takes both zeros, and the
// first NaN key every NaN: maps made only of such entries, in both orders.
TYPED_TEST(WideMapIndexTest, FirstEntryWinsAmongEqualKeys) {
  using S = TypeParam;
  using D = i32;
  std::vector<std::vector<MapEntry<S, D>>> maps{
      {{S(5), 1}, {S(5), 2}, {S(6), 3}, {S(5), 4}},
      {{std::numeric_limits<S>::max(), 1}, {std::numeric_limits<S>::lowest(), 2}, {std::numeric_limits<S>::max(), 3}},
  };
  if constexpr (std::is_floating_point_v<S>) {
    maps.push_back({{S(-0.0), 1}, {S(0), 2}, {nan_of<S>(true, 3), 3}, {nan_of<S>(false, 9), 4}});
    maps.push_back({{S(0), 1}, {S(-0.0), 2}, {nan_of<S>(false, 9), 3}, {S(1), 4}, {nan_of<S>(true, 3), 5}});
    maps.push_back({{nan_of<S>(false, 7), 1}});  // only a NaN key
  }
  std::mt19937_64 rng(7);
  for (const auto& map : maps) {
    WideMapIndex<S, D> index;
    ASSERT_TRUE(index.build(map));
    std::vector<S> keys;
    for (const auto& e : map) keys.push_back(e.source);
    expect_finds_as_find_entry<S, D>(index, map, queries(keys, rng));
  }
}

// kWideMapKeys distinct keys build, with any number of duplicates and NaN keys besides; one key
// more does not; nor does a map of more than kWideMapEntries entries, even of one key.
TYPED_TEST(WideMapIndexTest, BuildFailsPastItsCapacity) {
  using S = TypeParam;
  using D = u8;
  std::mt19937_64 rng(11);
  std::vector<S> keys = distinct_keys<S>(kWideMapKeys + 1, rng);
  const S extra = keys.back();
  keys.pop_back();
  std::vector<MapEntry<S, D>> map = map_of<S, D>(keys, rng);
  for (S k : keys) map.push_back({k, 9});
  WideMapIndex<S, D> index;
  ASSERT_TRUE(index.build(map));
  expect_finds_as_find_entry<S, D>(index, map, queries(keys, rng));

  map.push_back({extra, 1});
  EXPECT_FALSE(index.build(map));
  map.insert(map.begin(), {extra, 1});
  EXPECT_FALSE(index.build(map));

  std::vector<MapEntry<S, D>> long_map(kWideMapEntries, {S(1), 2});
  EXPECT_TRUE(index.build(long_map));
  EXPECT_EQ(index.find(S(1)), long_map.data());
  long_map.push_back({S(2), 3});
  EXPECT_FALSE(index.build(long_map));
}

// Every level's candidate loop that runs here.
template <class S>
struct CandidateLevel {
  const char* name;
  CandidateLoop<WideFilter<S>> loop;
};

template <class S>
std::vector<CandidateLevel<S>> candidate_levels() {
  std::vector<CandidateLevel<S>> levels;
  for (const auto& entry : testing::entries_here(kWideCandidateLoops<S>))
    levels.push_back({level_name(entry.level), entry.loop});
  return levels;
}

constexpr std::uint64_t kGarbage = 0xa5a5a5a5a5a5a5a5u;

// The masks of every level for the m elements of `chunk`: each marks every element that hits
// (find_entry finds an entry for it), no bit at or past m, and all levels the same bits; with
// `exact` (a filter with a small table), no element but those and, where the map has a NaN key,
// the NaNs. The chunk starts at an odd address.
template <class S, class D>
void expect_candidates(const WideMapIndex<S, D>& index, std::span<const MapEntry<S, D>> map,
                       const std::vector<S>& chunk, bool exact = false) {
  const std::size_t m = chunk.size();
  std::vector<unsigned char> bytes(m * sizeof(S) + 1);
  if (m) std::memcpy(bytes.data() + 1, chunk.data(), m * sizeof(S));
  const std::byte* source = reinterpret_cast<const std::byte*>(bytes.data() + 1);
  std::uint64_t first[kMapChunkWords];
  bool have_first = false;
  for (const CandidateLevel<S>& level : candidate_levels<S>()) {
    SCOPED_TRACE(level.name);
    std::uint64_t masks[kMapChunkWords + 1];
    std::fill(std::begin(masks), std::end(masks), kGarbage);
    level.loop(source, m, index.filter(), masks);
    ASSERT_EQ(masks[kMapChunkWords], kGarbage) << "wrote past the mask words";
    for (std::size_t i = 0; i < kMapChunk; ++i) {
      const bool marked = (masks[i / 64] >> (i % 64)) & 1;
      if (i >= m) {
        ASSERT_FALSE(marked) << "bit " << i << " at or past m = " << m;
      } else if (find_entry(map, chunk[i]) != nullptr) {
        ASSERT_TRUE(marked) << "element " << i << " of " << m << " hits (" << text_of(chunk[i]) << ")";
      } else if (exact && marked) {
        ASSERT_TRUE(index.filter().marks_nan && chunk[i] != chunk[i])
            << "element " << i << " of " << m << " misses (" << text_of(chunk[i]) << ") but is marked";
      }
    }
    if (have_first) {
      for (std::size_t w = 0; w < kMapChunkWords; ++w) ASSERT_EQ(masks[w], first[w]) << "word " << w;
    } else {
      std::copy(masks, masks + kMapChunkWords, first);
      have_first = true;
    }
  }
}

constexpr std::size_t kChunkLengths[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 100, 127, 129, 511, 1000, 1023, 1024};

// A chunk of misses with hits at the first, middle and last element and at random places, and
// for a float source NaNs and zeros of both signs among the misses and hits alike.
template <class S>
std::vector<S> chunk_of(std::size_t m, const std::vector<S>& keys, std::mt19937_64& rng) {
  std::vector<S> chunk(m);
  for (S& x : chunk) x = rng() % 8 ? random_miss(rng, keys) : keys[rng() % keys.size()];
  if (m) {
    chunk[0] = keys[rng() % keys.size()];
    chunk[m / 2] = keys[rng() % keys.size()];
    chunk[m - 1] = keys[rng() % keys.size()];
  }
  if constexpr (std::is_floating_point_v<S>) {
    for (std::size_t i = 3; i < m; i += 11) chunk[i] = nan_of<S>(i % 2, i);
    for (std::size_t i = 5; i < m; i += 13) chunk[i] = i % 2 ? S(0) : S(-0.0);
  }
  return chunk;
}

template <class S, class D>
void check_candidates_on_every_length() {
  std::mt19937_64 rng(sizeof(S) * 5 + std::is_floating_point_v<S>);
  if constexpr (std::is_floating_point_v<S>) {
    // A map of NaN keys alone, which marks the NaNs and nothing else (the x86-64-v3 loop tests
    // them without the filter).
    const std::vector<MapEntry<S, D>> nan_map = {{nan_of<S>(false, 5), D{1}}, {nan_of<S>(true, 9), D{2}}};
    WideMapIndex<S, D> index;
    ASSERT_TRUE(index.build(nan_map));
    ASSERT_FALSE(index.filter().keys);
    const std::vector<S> sources = {S(1.5), S(-0.0), nan_of<S>(true, 3)};
    for (std::size_t m : kChunkLengths) {
      SCOPED_TRACE("NaN keys alone, m " + std::to_string(m));
      expect_candidates<S, D>(index, nan_map, chunk_of(m, sources, rng), true);
    }
  }
  for (std::size_t count : {std::size_t{1}, std::size_t{16}, std::size_t{256}, kWideMapKeys}) {
    const std::vector<S> keys = distinct_keys<S>(count, rng);
    for (bool with_nan_and_zero : {false, true}) {
      std::vector<MapEntry<S, D>> map = map_of<S, D>(keys, rng);
      if (!with_nan_and_zero) {
        std::erase_if(map, [](const MapEntry<S, D>& e) { return e.source != e.source || e.source == S(0); });
        if (map.empty()) map.push_back({S(77), D{}});
      } else {
        map.push_back({S(-0.0), D{}});
        if constexpr (std::is_floating_point_v<S>) map.push_back({nan_of<S>(true, 0x33), D{}});
      }
      WideMapIndex<S, D> index;
      ASSERT_TRUE(index.build(map));
      std::vector<S> sources;
      for (const auto& e : map) sources.push_back(e.source);
      // Then, for a 32-bit source, with the small table that a map of up to 16 keys has (it
      // must be found: the second round would otherwise repeat the first).
      for (bool small : {false, true}) {
        if (small) {
          if (sizeof(S) != 4 || count > kWideSmallKeys) continue;
          ASSERT_TRUE(index.build_small_table());
          ASSERT_NE(index.filter().small, nullptr);
        }
        for (std::size_t m : kChunkLengths) {
          SCOPED_TRACE("keys " + std::to_string(count) + ", m " + std::to_string(m) +
                       (with_nan_and_zero ? ", NaN and zero keys" : "") + (small ? ", small table" : ""));
          expect_candidates<S, D>(index, map, chunk_of(m, sources, rng), small);
        }
      }
    }
  }
}

TYPED_TEST(WideMapIndexTest, CandidateLoopsMarkEveryHitAtEveryLevel) { check_candidates_on_every_length<TypeParam, u16>(); }

// Each level's loop on chunks against a guard page behind their last byte and one before their
// first, the last and the first element a hit: a read past either end faults, and the loop
// reads nothing past m.
TYPED_TEST(WideMapIndexTest, CandidateLoopsReadOnlyTheirChunk) {
  using S = TypeParam;
  using D = u8;
  std::mt19937_64 rng(3);
  const std::vector<S> keys = distinct_keys<S>(64, rng);
  const std::vector<MapEntry<S, D>> map = map_of<S, D>(keys, rng);
  WideMapIndex<S, D> index;
  ASSERT_TRUE(index.build(map));
  for (std::size_t m : kChunkLengths) {
    const std::vector<S> chunk = chunk_of(m, keys, rng);
    for (GuardedRun::Place place : {GuardedRun::Place::AtEnd, GuardedRun::Place::AtStart}) {
      GuardedRun run(m * sizeof(S), place);
      run.fill(chunk);
      run.seal();
      for (const CandidateLevel<S>& level : candidate_levels<S>()) {
        SCOPED_TRACE(std::string(level.name) + ", m " + std::to_string(m));
        std::uint64_t masks[kMapChunkWords];
        level.loop(run.data(), m, index.filter(), masks);
        for (std::size_t i = 0; i < m; ++i) {
          if (find_entry(std::span<const MapEntry<S, D>>(map), chunk[i]) != nullptr) {
            ASSERT_TRUE((masks[i / 64] >> (i % 64)) & 1) << "element " << i;
          }
        }
        for (std::size_t i = m; i < kMapChunk; ++i) ASSERT_FALSE((masks[i / 64] >> (i % 64)) & 1) << "bit " << i;
      }
    }
  }
}

// The share of misses the filter marks, on random keys with random elements and on the small
// keys of a label image with small elements, stays near the share of its bits the keys set
// (keys / 2^15): a hash that gathers keys on few bits, or elements on the keys' bits, fails.
TYPED_TEST(WideMapIndexTest, FalseCandidatesAreRare) {
  using S = TypeParam;
  using D = u8;
  std::mt19937_64 rng(5);
  constexpr std::size_t n = kMapChunk * 64;
  for (bool small : {false, true}) {
    for (std::size_t count : {16, 64, 256}) {
      std::vector<S> keys;
      for (std::size_t k = 0; keys.size() < count; ++k) {
        const S x = small ? static_cast<S>(k + 1) : random_value<S>(rng);
        if (x == x) keys.push_back(x);
      }
      const std::vector<MapEntry<S, D>> map = map_of<S, D>(keys, rng);
      WideMapIndex<S, D> index;
      ASSERT_TRUE(index.build(map));
      std::vector<S> elements(n);
      for (std::size_t i = 0; i < n; ++i)
        elements[i] = small ? static_cast<S>(count + 1 + i % 100000) : random_value<S>(rng);
      std::size_t marked_misses = 0, misses = 0;
      std::uint64_t masks[kMapChunkWords];
      for (std::size_t c = 0; c < n; c += kMapChunk) {
        kWideCandidateLoops<S>.at_level(Level::Generic)(reinterpret_cast<const std::byte*>(elements.data() + c), kMapChunk,
                                      index.filter(), masks);
        for (std::size_t i = 0; i < kMapChunk; ++i) {
          if (find_entry(std::span<const MapEntry<S, D>>(map), elements[c + i]) != nullptr) continue;
          ++misses;
          marked_misses += (masks[i / 64] >> (i % 64)) & 1;
        }
      }
      const double rate = static_cast<double>(marked_misses) / static_cast<double>(misses);
      EXPECT_LT(rate, 2.5 * static_cast<double>(count) / 32768 + 0.002)
          << count << (small ? " small" : " random") << " keys";
    }
  }
}

}  // namespace
}  // namespace tessaline

namespace tessaline {
namespace {

// Every level's loop that writes the hits of a run (T: the target's bits), from the table the
// index picks from.
template <class S, class T>
auto hits_levels() {
  return testing::entries_here(kWideHitsLoops<S, T>);
}

// The first element of the run that is a NaN or that find_entry finds nothing for: where a loop
// that writes hits must stop.
template <class S, class D>
std::size_t first_not_hit(std::span<const MapEntry<S, D>> map, const std::vector<S>& run) {
  for (std::size_t i = 0; i < run.size(); ++i)
    if (run[i] != run[i] || find_entry(map, run[i]) == nullptr) return i;
  return run.size();
}

// Each level's loop on the run, its source against a guard page and sealed, its target against
// one too: it returns the first element that is no hit (or m), the element rule's target for every
// element before it, and nothing written from it on.
template <class S, class D>
void expect_hits(const WideMapIndex<S, D>& index, std::span<const MapEntry<S, D>> map, const std::vector<S>& run,
                 GuardedRun::Place place, const std::string& at) {
  using T = Bits<D>;
  const std::size_t m = run.size();
  const std::size_t stop = first_not_hit(map, run);
  GuardedRun source(m * sizeof(S), place);
  source.fill(run);
  source.seal();
  for (const auto& level : hits_levels<S, T>()) {
    GuardedRun target(m * sizeof(T), place);
    const WideSlots table = index.slots();
    const std::size_t written = level.loop(source.data(), target.data(), m, table);
    ASSERT_EQ(written, stop) << at << ", " << level.name;
    for (std::size_t i = 0; i < stop; ++i)
      ASSERT_EQ(target.get<T>(i), bits_of(find_entry(map, run[i])->target)) << at << ", " << level.name << " element " << i;
    for (std::size_t b = stop * sizeof(T); b < m * sizeof(T); ++b)
      ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << at << ", " << level.name << " byte " << b;
    ASSERT_TRUE(target.canaries_intact()) << at << ", " << level.name;
  }
}

constexpr std::size_t kHitLengths[] = {0, 1, 7, 8, 9, 16, 63, 64, 65, 128, 1000, 1024};

// Runs of hits (with both zeros for a zero key) and with one element that is no hit at the first,
// a middle or the last element, in the tail or at the end of a group of eight, or a NaN; on maps
// of 1 to kWideMapKeys keys, by the probe, the small table and the displaced table where they
// hold the map, at every level.
enum class HitTable { Probe, Small, Displaced };

template <class S, class D>
void check_hits_on_every_map() {
  std::mt19937_64 rng(sizeof(S) * 13 + sizeof(D) + std::is_floating_point_v<S>);
  for (std::size_t count : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{17}, std::size_t{64},
                            std::size_t{256}, kWideMapKeys}) {
    const std::vector<S> keys = distinct_keys<S>(count, rng);
    for (bool with_nan_key : {false, true}) {
      std::vector<MapEntry<S, D>> map = map_of<S, D>(keys, rng);
      if (!with_nan_key) std::erase_if(map, [](const MapEntry<S, D>& e) { return e.source != e.source; });
      const std::span<const MapEntry<S, D>> entries(map);
      WideMapIndex<S, D> index;
      ASSERT_TRUE(index.build(map));
      for (HitTable table : {HitTable::Probe, HitTable::Small, HitTable::Displaced}) {
        const bool small = table == HitTable::Small;
        const bool narrow = sizeof(S) == 4 && sizeof(D) <= 4;
        if (small) {
          const bool fits = narrow && count <= kWideSmallKeys;
          ASSERT_EQ(index.build_small_table(), fits) << count << " keys";
          if (!fits) continue;
        } else if (table == HitTable::Displaced) {
          index.build_small_table();  // beside a small table there is no displaced one
          const bool fits = narrow && count > kWideSmallKeys && count <= kWideDisplacedKeys;
          ASSERT_EQ(index.build_displaced_table(), fits) << count << " keys";
          ASSERT_TRUE(index.slots().small == nullptr || index.slots().displaced == nullptr);
          if (!fits) continue;
        }
        for (std::size_t m : kHitLengths) {
          std::vector<S> run(m);
          for (S& x : run) x = keys[rng() % keys.size()];
          if constexpr (std::is_floating_point_v<S>) {
            for (std::size_t i = 0; i < m; ++i)
              if (run[i] == S(0)) run[i] = i % 2 ? S(-0.0) : S(0);
          }
          const std::string at = std::to_string(count) + " keys" + (with_nan_key ? " and NaN" : "") +
                                 (small ? ", small table" : table == HitTable::Displaced ? ", displaced table" : "") +
                                 ", m " + std::to_string(m);
          expect_hits<S, D>(index, entries, run, GuardedRun::Place::AtEnd, at + ", all hit");
          if (m == 0) continue;
          std::vector<std::size_t> places{0, m / 2, m - 1, m / 8 * 8 + 7 < m ? m / 8 * 8 + 7 : m - 1};
          for (std::size_t p : places) {
            std::vector<S> one = run;
            one[p] = random_miss(rng, keys);
            expect_hits<S, D>(index, entries, one, GuardedRun::Place::AtStart, at + ", miss at " + std::to_string(p));
            if constexpr (std::is_floating_point_v<S>) {
              one[p] = nan_of<S>(p % 2, p + 1);
              expect_hits<S, D>(index, entries, one, GuardedRun::Place::AtEnd, at + ", NaN at " + std::to_string(p));
            }
          }
        }
      }
    }
  }
}

TYPED_TEST(WideMapIndexTest, HitsLoopsWriteTheRuleTargetsUpToTheFirstMissAtEveryLevel) {
  check_hits_on_every_map<TypeParam, u8>();
  check_hits_on_every_map<TypeParam, i16>();
  check_hits_on_every_map<TypeParam, f32>();
  check_hits_on_every_map<TypeParam, f64>();
}

// The small table's search finds a multiplier for the key sets of a label image and of float
// labels j + 0.5 at every size up to kWideSmallKeys, and for the type's edge values; a key more
// leaves it out.
TYPED_TEST(WideMapIndexTest, SmallTableTakesUpToItsKeys) {
  using S = TypeParam;
  if constexpr (sizeof(S) == 4) {
    std::mt19937_64 rng(9);
    for (std::size_t count = 1; count <= kWideSmallKeys + 1; ++count) {
      std::vector<MapEntry<S, u8>> labels, edges;
      for (std::size_t k = 0; k < count; ++k) {
        const S label = std::is_floating_point_v<S> ? static_cast<S>(static_cast<double>(16 * k) + 0.5) : static_cast<S>(1 + 48 * k);
        labels.push_back({label, static_cast<u8>(k)});
      }
      for (S x : distinct_keys<S>(count, rng)) edges.push_back({x, static_cast<u8>(edges.size())});
      for (const auto* map : {&labels, &edges}) {
        WideMapIndex<S, u8> index;
        ASSERT_TRUE(index.build(*map));
        EXPECT_EQ(index.build_small_table(), count <= kWideSmallKeys) << count << " keys";
      }
    }
  }
}

// The displaced table's search lays out the key sets of a label image (1 + 3j, as on a 768-value
// image), of float labels j + 0.5 and of the type's edge values and random keys at its capacity's
// edges, and leaves out a key more than it holds; a set of keys that reach too few slots under any
// multiplier (mixed bits ending in 24 zeros) reaches its bound of tries, and the index then finds
// and writes its hits by the probe, as find_entry.
TYPED_TEST(WideMapIndexTest, DisplacedTableTakesUpToItsKeysWithinItsBound) {
  using S = TypeParam;
  if constexpr (sizeof(S) == 4) {
    std::mt19937_64 rng(21);
    for (std::size_t count : {std::size_t{17}, std::size_t{64}, std::size_t{65}, std::size_t{128}, std::size_t{129},
                              std::size_t{255}, kWideDisplacedKeys, kWideDisplacedKeys + 1}) {
      std::vector<MapEntry<S, u8>> labels, edges;
      for (std::size_t k = 0; k < count; ++k) {
        const S label = std::is_floating_point_v<S> ? static_cast<S>(static_cast<double>(k) + 0.5) : static_cast<S>(1 + 3 * k);
        labels.push_back({label, static_cast<u8>(k)});
      }
      for (S x : distinct_keys<S>(count, rng)) edges.push_back({x, static_cast<u8>(edges.size())});
      for (const auto* map : {&labels, &edges}) {
        WideMapIndex<S, u8> index;
        ASSERT_TRUE(index.build(*map));
        EXPECT_EQ(index.build_displaced_table(), count <= kWideDisplacedKeys) << count << " keys";
      }
    }
    std::vector<MapEntry<S, u16>> crowded;
    for (std::uint32_t i = 0; i < kWideDisplacedKeys; ++i)
      crowded.push_back({from_bits<S>(i * 0x01000100u), static_cast<u16>(i)});
    WideMapIndex<S, u16> index;
    ASSERT_TRUE(index.build(crowded));
    EXPECT_FALSE(index.build_displaced_table());
    EXPECT_EQ(index.slots().displaced, nullptr);
    std::vector<S> keys;
    for (const auto& e : crowded) keys.push_back(e.source);
    expect_finds_as_find_entry<S, u16>(index, crowded, queries(keys, rng));
    std::vector<S> run(200);
    for (S& x : run) x = keys[rng() % keys.size()];
    expect_hits<S, u16>(index, crowded, run, GuardedRun::Place::AtEnd, "crowded keys");
    run[77] = random_miss(rng, keys);
    expect_hits<S, u16>(index, crowded, run, GuardedRun::Place::AtStart, "crowded keys, miss at 77");
  }
}

}  // namespace
}  // namespace tessaline
