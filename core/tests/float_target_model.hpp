#pragma once
// The reference model of the conversions into a floating type and the harness that holds the
// engine to it. The model rounds the exact source value by integer arithmetic
// (exact::round_bits); the harness converts whole runs through the pair's engine entry and
// compares every stored bit pattern, every failure and the untouched rest of the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "bits.hpp"
#include "exact_float.hpp"
#include "fast_path_expect.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/pair_table.hpp"

namespace tessaline::float_target_model {

using Range = std::optional<OutOfRangeMode>;

inline constexpr RoundingMode kModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero,
                                          RoundingMode::TowardsPositive, RoundingMode::TowardsNegative,
                                          RoundingMode::NearestAway};
inline const Range kRanges[] = {std::nullopt, OutOfRangeMode::Clamp, OutOfRangeMode::Wrap};

// What one element should give: stored bits, or an OutOfRange failure with its three numbers.
struct Outcome {
  bool ok;
  std::uint64_t bits;
  double value = 0, min = 0, max = 0;
};

using testing::bits_of;
using testing::from_bits;

// The largest finite value of D, as a binary64.
template <class D>
double largest_finite() {
  return exact::to_double(from_bits<D>(exact::round_bits<D>({false, 1, 100000}, RoundingMode::TowardsZero)));
}

inline std::string range_name(Range range) {
  return range ? (*range == OutOfRangeMode::Clamp ? "clamp" : "wrap") : "none";
}

template <class S>
std::string value_text(S x) {
  char text[96];
  if constexpr (ElementTraits<S>::is_float) {
    std::snprintf(text, sizeof text, "%.17g (bits 0x%llx)", exact::to_double(x),
                  static_cast<unsigned long long>(bits_of(x)));
  } else if constexpr (std::is_signed_v<S>) {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(x));
  } else {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(x));
  }
  return text;
}

template <class S, class D>
std::string describe(S x, RoundingMode mode, Range range) {
  return std::string(ElementTraits<S>::name) + " " + value_text(x) + " -> " + std::string(ElementTraits<D>::name) +
         " mode " + std::to_string(int(mode)) + " range " + range_name(range);
}

inline bool same_number(double a, double b) {
  return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

// The model's scalar-map lookup, written apart from the engine's: integers by value, floats by
// their binary64 value (so -0 finds +0), a NaN by the first NaN source.
template <class S, class D>
const MapEntry<S, D>* model_lookup(const ScalarMap<S, D>& map, S x) {
  for (const auto& e : map) {
    if constexpr (ElementTraits<S>::is_float) {
      const double xd = exact::to_double(x), sd = exact::to_double(e.source);
      if (std::isnan(xd) ? std::isnan(sd) : sd == xd) return &e;
    } else {
      if (e.source == x) return &e;
    }
  }
  return nullptr;
}

inline constexpr unsigned char kSentinelByte = 0xa5;

// Converts `values` through convert<S, D> under `options`, with the runs `offset` bytes past an
// aligned address, and checks it against `model(x)` (the outcome without the map): every
// element before a failure stores the model's bits (a mapped one its entry's target), the
// failure is the model's, and it and everything after it stay untouched. After a failure the
// run is converted again from the next element on, so every element is checked.
template <class S, class D, class Model>
void check_runs(const std::vector<S>& values, const CastOptions<S, D>& options, std::size_t offset, Model model) {
  const std::size_t n = values.size();
  std::vector<unsigned char> source(n * sizeof(S) + offset), target(n * sizeof(D) + offset, kSentinelByte);
  if (n != 0) std::memcpy(source.data() + offset, values.data(), n * sizeof(S));
  const auto stored = [&](std::size_t i) {
    D y;
    std::memcpy(&y, target.data() + offset + i * sizeof(D), sizeof(D));
    return y;
  };
  const auto untouched = [&](std::size_t i) {
    for (std::size_t b = 0; b < sizeof(D); ++b)
      if (target[offset + i * sizeof(D) + b] != kSentinelByte) return false;
    return true;
  };
  bool first_failure = true;
  for (std::size_t start = 0; start < n;) {
    const CastResult got = convert<S, D>(SourceRun<S>(source.data() + offset + start * sizeof(S), n - start),
                                         TargetRun<D>(target.data() + offset + start * sizeof(D), n - start), options);
    std::size_t k = start;
    Outcome want{true, 0};
    for (; k < n; ++k) {
      const S x = values[k];
      if (const MapEntry<S, D>* entry = model_lookup(options.scalar_map, x)) {
        want = {true, bits_of(entry->target)};
      } else {
        want = model(x);
      }
      if (!want.ok) break;
      ASSERT_EQ(bits_of(stored(k)), want.bits) << describe<S, D>(x, options.rounding, options.out_of_range) << " index "
                                               << k << (options.scalar_map.empty() ? "" : " (with a map)");
    }
    if (k == n) {
      ASSERT_FALSE(got.has_value()) << got->fmt();
      return;
    }
    const std::string where = describe<S, D>(values[k], options.rounding, options.out_of_range);
    ASSERT_TRUE(got.has_value()) << where << " should fail; stored bits 0x" << std::hex << bits_of(stored(k));
    ASSERT_EQ(got->kind, ErrorKind::OutOfRange) << where;
    ASSERT_TRUE(got->value == ErrorNumber(want.value)) << where << ": " << got->fmt();
    ASSERT_TRUE(got->min == ErrorNumber(want.min)) << where << ": " << got->fmt();
    ASSERT_TRUE(got->max == ErrorNumber(want.max)) << where << ": " << got->fmt();
    bool whole_run_written = false;
    if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, f32>)
      whole_run_written = failure_writes_whole_run<S, D>(options.rounding, !options.scalar_map.empty());
    if (whole_run_written) {
      // The vector path has stored every element, an overflowing one as the infinity of its
      // sign; each later overflow is then checked on its own, not by converting the rest again.
      for (std::size_t j = k; j < n; ++j) {
        const Outcome at = model(values[j]);
        if (at.ok) {
          ASSERT_EQ(bits_of(stored(j)), at.bits) << where << " index " << j;
          continue;
        }
        const double written = exact::to_double(stored(j));
        ASSERT_TRUE(std::isinf(written) && std::signbit(written) == std::signbit(exact::to_double(values[j])))
            << where << " index " << j;
        D alone;
        const CastResult single = convert<S, D>(SourceRun<S>(&values[j], 1), TargetRun<D>(&alone, 1), options);
        ASSERT_TRUE(single.has_value()) << describe<S, D>(values[j], options.rounding, options.out_of_range);
        ASSERT_TRUE(single->value == ErrorNumber(at.value) && single->max == ErrorNumber(at.max)) << single->fmt();
      }
      return;
    } else {
      for (std::size_t j = k; j < (first_failure ? n : k + 1); ++j)
        ASSERT_TRUE(untouched(j)) << where << " index " << j;
    }
    first_failure = false;
    start = k + 1;
  }
}

// Every mode and out-of-range setting, without a map at two offsets and with `map` at one.
template <class S, class D, class ModelOf>
void check_all_settings(const std::vector<S>& values, const ScalarMap<S, D>& map, ModelOf model_of) {
  for (RoundingMode mode : kModes) {
    for (Range range : kRanges) {
      const auto model = [&](S x) { return model_of(x, mode, range); };
      SCOPED_TRACE(std::string("mode ") + std::to_string(int(mode)) + " range " + range_name(range));
      check_runs<S, D>(values, CastOptions<S, D>{{}, mode, range}, 0, model);
      if (::testing::Test::HasFatalFailure()) return;
      check_runs<S, D>(values, CastOptions<S, D>{{}, mode, range}, 3, model);
      if (::testing::Test::HasFatalFailure()) return;
      check_runs<S, D>(values, CastOptions<S, D>{map, mode, range}, 1, model);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// The engine pairs of one family as a ::testing::Types list for a typed test, read from the pair
// table: PairTypes<...> is built as DropFirst<void, Pair<S, D>...> so that the table's rows can
// each contribute ", Pair<S, D>".
template <class S, class D>
struct Pair {
  using Source = S;
  using Target = D;
};
template <class First, class... Rest>
struct DropFirst {
  using type = ::testing::Types<Rest...>;
};
#define TESSALINE_MODEL_PAIR_TYPE(S, D) , ::tessaline::float_target_model::Pair<S, D>
#define TESSALINE_MODEL_ENGINE_PAIRS(FAMILY) \
  ::tessaline::float_target_model::DropFirst<void TESSALINE_PAIRS(FAMILY, Engine, TESSALINE_MODEL_PAIR_TYPE)>::type

}  // namespace tessaline::float_target_model
