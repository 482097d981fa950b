// Every pair's conversion on runs placed against guard pages, at odd addresses, the source
// read-only: under every mode and range rule, with no map, a one-entry map and a five-entry one,
// over lengths around the block sizes of every loop, the call neither reads nor writes a byte
// outside its runs (a read faults on a guard page, a write beyond the target changes a canary, a
// write into the source faults), and it gives the error and the bytes the same call gives on
// ordinary memory. ctest runs this file once more at each lower TESSALINE_LEVEL, so the loops of
// every level are placed against the pages.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "exact_float.hpp"
#include "guarded_run.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline {
namespace {

using testing::GuardedRun;

constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero, RoundingMode::TowardsPositive,
                                   RoundingMode::TowardsNegative, RoundingMode::NearestAway};
const std::optional<OutOfRangeMode> kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};
// One element; a block of the float loops and one more; one element short of a whole number of
// blocks of every loop; two blocks of the integer loops and two elements more. So every loop
// runs whole blocks and leaves partial ones, the shortest and the longest.
constexpr std::size_t kLengths[] = {1, 33, 63, 130};

template <class T>
T value_of(double d) {
  if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(static_cast<long long>(d));
  } else {
    return exact::from_double<T>(d);
  }
}

// Values every target holds after rounding (so that whole blocks convert), with ties; `ending`
// puts at the last element what sends its block to the element rule: a NaN for a float source,
// else the largest value of S.
template <class S>
std::vector<S> inputs(std::size_t n, bool ending, std::mt19937_64& rng) {
  std::vector<S> v(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double whole = static_cast<double>(rng() % 101);  // 0..100
    if constexpr (std::is_integral_v<S>) {
      v[i] = value_of<S>(std::is_signed_v<S> && (rng() & 1) ? -whole : whole);
    } else {
      const double fraction = static_cast<double>(rng() % 4) * 0.25;  // ties among them
      v[i] = value_of<S>((rng() & 1 ? -1 : 1) * (whole + fraction));
    }
  }
  if (ending) {
    if constexpr (std::is_integral_v<S>) {
      v[n - 1] = std::numeric_limits<S>::max();
    } else {
      v[n - 1] = value_of<S>(std::numeric_limits<double>::quiet_NaN());
    }
  }
  return v;
}

// The map: none, the element in the middle, or five entries that hit the first, the middle and
// the last element (and for a float source NaN and -0).
template <class S, class D>
ScalarMap<S, D> map_of(int kind, const std::vector<S>& v) {
  ScalarMap<S, D> map;
  const std::size_t n = v.size();
  if (kind >= 1) map.push_back({v[n / 2], value_of<D>(7)});
  if (kind == 2) {
    map.push_back({v[0], value_of<D>(1)});
    map.push_back({v[n - 1], value_of<D>(2)});
    if constexpr (std::is_integral_v<S>) {
      map.push_back({value_of<S>(3), value_of<D>(3)});
      map.push_back({value_of<S>(99), value_of<D>(4)});
    } else {
      map.push_back({value_of<S>(std::numeric_limits<double>::quiet_NaN()), value_of<D>(3)});
      map.push_back({value_of<S>(-0.0), value_of<D>(4)});
    }
  }
  return map;
}

struct Outcome {
  std::string error;
  std::vector<unsigned char> bytes;
};

template <class S, class D>
Outcome convert_plainly(const std::vector<S>& v, const CastOptions<S, D>& options) {
  Outcome o;
  o.bytes.assign(v.size() * sizeof(D), static_cast<unsigned char>(GuardedRun::kCanary));
  const CastResult r = convert<S, D>(SourceRun<S>(v.data(), v.size()), TargetRun<D>(o.bytes.data(), v.size()), options);
  if (r) o.error = r->fmt();
  return o;
}

template <class S, class D>
void check_setting(const std::string& where, const std::vector<S>& v, const CastOptions<S, D>& options) {
  const Outcome want = convert_plainly(v, options);
  const std::size_t n = v.size();
  for (GuardedRun::Place place : {GuardedRun::Place::AtEnd, GuardedRun::Place::AtStart}) {
    GuardedRun source(n * sizeof(S), place);
    source.fill(v);
    source.seal();
    GuardedRun target(n * sizeof(D), place);
    const CastResult r =
        convert<S, D>(SourceRun<S>(reinterpret_cast<const S*>(source.data()), n),
                      TargetRun<D>(reinterpret_cast<D*>(target.data()), n), options);
    const std::string at = where + (place == GuardedRun::Place::AtEnd ? " against the end" : " against the start");
    ASSERT_EQ(r ? r->fmt() : std::string(), want.error) << at;
    ASSERT_EQ(std::memcmp(target.data(), want.bytes.data(), want.bytes.size()), 0) << at;
    ASSERT_TRUE(target.canaries_intact()) << at;
    ASSERT_TRUE(source.canaries_intact()) << at;
  }
}

template <class S, class D>
void check_pair(const char* name) {
  constexpr bool direct = PairInfo<S, D>::kind == PairKind::Direct;
  std::mt19937_64 rng(sizeof(S) * 16 + sizeof(D));
  for (std::size_t n : kLengths) {
    for (bool ending : {false, true}) {
      const std::vector<S> v = inputs<S>(n, ending, rng);
      for (int map_kind = 0; map_kind < 3; ++map_kind) {
        CastOptions<S, D> options{map_of<S, D>(map_kind, v), RoundingMode::NearestEven, std::nullopt};
        const std::string where =
            std::string(name) + " n " + std::to_string(n) + (ending ? " ending" : "") + " map " + std::to_string(map_kind);
        if constexpr (direct) {
          check_setting(where, v, options);  // reads no mode and no range rule
        } else {
          for (RoundingMode mode : kModes) {
            for (const auto& range : kRanges) {
              options.rounding = mode;
              options.out_of_range = range;
              check_setting(where + " mode " + std::to_string(int(mode)) + " range " +
                                (range ? std::to_string(int(*range)) : "none"),
                            v, options);
            }
          }
        }
      }
    }
  }
}

struct GuardedPair {
  const char* name;
  void (*check)(const char*);
};

#define TESSALINE_GUARDED_PAIR(S, D) GuardedPair{#S " -> " #D, &check_pair<S, D>},
const GuardedPair kPairs[] = {TESSALINE_PAIRS(Any, Any, TESSALINE_GUARDED_PAIR)};
#undef TESSALINE_GUARDED_PAIR

TEST(GuardedConversion, EveryPairStaysInsideItsRuns) {
  for (const GuardedPair& pair : kPairs) {
    pair.check(pair.name);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tessaline
