// Every fast-path kernel of every level, called directly, against the element path on random
// runs and on runs with a failing element at every position. A failing call must report the
// error the block rule gives and write exactly the blocks before the failing one, and no kernel
// may touch a byte outside its two runs (guard pages and canaries).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "exact_float.hpp"
#include "fast_path_levels_under_test.hpp"
#include "guarded_run.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using testing::GuardedRun;
using testing::IntKernel;
using Place = GuardedRun::Place;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class D>
struct TargetRange;
template <>
struct TargetRange<u8> {
  static constexpr double lo = 0, hi = 255;
};
template <>
struct TargetRange<i32> {
  static constexpr double lo = -2147483648.0, hi = 2147483647.0;
};

::testing::AssertionResult same_outcome(const CastResult& got, const CastResult& want) {
  if (!want) {
    if (!got) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected success, got \"" << got->fmt() << "\"";
  }
  if (!got) return ::testing::AssertionFailure() << "expected \"" << want->fmt() << "\", got success";
  if (got->kind != want->kind || got->value != want->value ||
      (want->kind == ErrorKind::OutOfRange && (got->min != want->min || got->max != want->max)))
    return ::testing::AssertionFailure() << "expected \"" << want->fmt() << "\", got \"" << got->fmt() << "\"";
  return ::testing::AssertionSuccess();
}

// Whether an element fails the kernel: a NaN always, and for the range-checked kernel a value
// whose exact rounding lies outside int32.
template <class S, class D>
bool fails(S x, RoundingMode mode, bool check) {
  if (x != x) return true;
  if (!check) return false;
  if (std::fabs(static_cast<double>(x)) >= 0x1p64) return true;  // beyond the exact model, far outside
  const exact::Integral r = exact::round_to_integral(x, mode);
  return r.cls != exact::Integral::Finite || r.value < exact::i128(TargetRange<D>::lo) ||
         r.value > exact::i128(TargetRange<D>::hi);
}

// What a kernel of block size B must do with the first n elements: the block holding the
// first failing element, if it lies in the whole blocks, is left unwritten with all after it and
// fails on its first NaN if it has one (else on that element, unrounded); a failing element of
// the tail leaves the elements before it written.
struct Expected {
  std::size_t written;
  CastResult error;
};

template <class S, class D>
Expected expect_blocks(const std::vector<S>& x, std::size_t n, std::size_t block, bool check, RoundingMode mode) {
  auto error_for = [&](std::size_t i) -> CastError {
    const double v = static_cast<double>(x[i]);
    return v != v ? CastError::non_finite(v) : CastError::out_of_range(v, TargetRange<D>::lo, TargetRange<D>::hi);
  };
  std::size_t k = 0;
  while (k < n && !fails<S, D>(x[k], mode, check)) ++k;
  if (k == n) return {n, std::nullopt};
  const std::size_t whole = n / block * block;
  if (k >= whole) return {k, error_for(k)};
  const std::size_t start = k / block * block;
  for (std::size_t j = start; j < start + block; ++j)
    if (x[j] != x[j]) return {start, error_for(j)};
  return {start, error_for(k)};
}

// The element path of the pair, kept off the fast path by a scalar map that matches none of
// the values the tests use.
template <class S, class D>
constexpr S kUnmatched = static_cast<S>(-0.1);

template <class S, class D>
std::vector<D> element_path(const std::vector<S>& x, RoundingMode mode, bool check, CastResult& error) {
  std::vector<D> out(x.size(), D{0});
  CastOptions<S, D> options{
      {{kUnmatched<S, D>, D{0}}}, mode, check ? std::nullopt : std::optional<OutOfRangeMode>(OutOfRangeMode::Clamp)};
  error =
      convert_slice_float_to_int<S, D>(SourceRun<S>(x.data(), x.size()), TargetRun<D>(out.data(), out.size()), options);
  return out;
}

// Runs the kernel on guarded copies and checks error, writes and untouched bytes.
template <class S, class D>
void run_and_compare(const IntKernel<S, D>& kernel, const std::vector<S>& x, RoundingMode mode, Place place,
                     const std::string& where) {
  const std::size_t n = x.size();
  GuardedRun source(n * sizeof(S), place);
  GuardedRun target(n * sizeof(D), place);
  source.fill(x);
  source.seal();
  const CastResult got = kernel.fn(SourceRun<S>(source.data(), n), TargetRun<D>(target.data(), n), mode);

  CastResult element_error;
  const std::vector<D> want_values = element_path<S, D>(x, mode, kernel.check, element_error);
  const Expected want = expect_blocks<S, D>(x, n, kernel.block, kernel.check, mode);
  ASSERT_EQ(element_error.has_value(), want.error.has_value()) << where;
  ASSERT_TRUE(same_outcome(got, want.error)) << where;
  for (std::size_t i = 0; i < want.written; ++i)
    ASSERT_EQ(target.get<D>(i), want_values[i]) << where << " element " << i << " of " << x[i];
  for (std::size_t i = want.written * sizeof(D); i < n * sizeof(D); ++i)
    ASSERT_EQ(target.data()[i], GuardedRun::kCanary) << where << " wrote byte " << i << " after the failure";
  ASSERT_TRUE(target.canaries_intact()) << where << " wrote outside its run";
}

const char* mode_text(RoundingMode mode) {
  switch (mode) {
    case RoundingMode::NearestEven: return "nearest-even";
    case RoundingMode::TowardsZero: return "towards-zero";
    case RoundingMode::TowardsPositive: return "towards-positive";
    case RoundingMode::TowardsNegative: return "towards-negative";
    case RoundingMode::NearestAway: return "nearest-away";
  }
  return "?";
}

// Values around everything the kernels decide: the target's bounds and just beyond them,
// halves, signed zeros, infinities, subnormals and the largest magnitudes.
template <class S, class D>
S random_value(std::mt19937_64& rng) {
  const double lo = TargetRange<D>::lo, hi = TargetRange<D>::hi;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  S v;
  switch (rng() % 5) {
    case 0: v = static_cast<S>(lo - 2 + unit(rng) * (hi - lo + 4)); break;
    case 1: v = static_cast<S>(-300 + unit(rng) * 600); break;
    case 2: {
      const double anchors[] = {lo, hi, 0, 1, 127, 254};
      const double offsets[] = {-1.5, -1, -0.6, -0.5, -0.4, 0, 0.4, 0.5, 0.6, 1, 1.5};
      v = static_cast<S>(anchors[rng() % std::size(anchors)] + offsets[rng() % std::size(offsets)]);
      break;
    }
    case 3: {
      const S specials[] = {S(0),
                            -S(0),
                            std::numeric_limits<S>::infinity(),
                            -std::numeric_limits<S>::infinity(),
                            std::numeric_limits<S>::denorm_min(),
                            -std::numeric_limits<S>::denorm_min(),
                            std::numeric_limits<S>::max(),
                            -std::numeric_limits<S>::max(),
                            std::nextafter(S(0.5), S(0)),
                            -std::nextafter(S(0.5), S(0)),
                            S(2.5),
                            S(-2.5),
                            S(3e9),
                            S(-3e9)};
      v = specials[rng() % std::size(specials)];
      break;
    }
    default: v = static_cast<S>(std::ldexp(unit(rng) - 0.5, static_cast<int>(rng() % 40)));
  }
  return v == kUnmatched<S, D> ? S(0) : v;
}

// None: no element fails. One: a single failing element somewhere. Many: unfiltered values
// (for the checked kernel many fall outside, right at the thresholds of each mode among them)
// and a NaN now and then.
enum class Faults { None, One, Many };

template <class S, class D>
std::vector<S> random_run(std::mt19937_64& rng, std::size_t n, Faults faults, RoundingMode mode, bool check) {
  auto passing = [&] {
    S v;
    do v = random_value<S, D>(rng);
    while (fails<S, D>(v, mode, check));
    return v;
  };
  auto failing = [&] {
    if (!check || rng() % 3 == 0) return static_cast<S>(kNaN);
    S v;
    do v = random_value<S, D>(rng);
    while (!fails<S, D>(v, mode, check));
    return v;
  };
  std::vector<S> x(n);
  for (S& v : x)
    v = faults == Faults::Many ? (rng() % 9 == 0 ? static_cast<S>(kNaN) : random_value<S, D>(rng)) : passing();
  if (n != 0 && faults == Faults::One) x[rng() % n] = failing();
  return x;
}

template <class S, class D>
void check_random_runs() {
  std::mt19937_64 rng(20240612);
  for (const IntKernel<S, D>& kernel : testing::int_kernels<S, D>()) {
    if (!testing::level_runs_here(kernel.level)) continue;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(1000);
    for (std::size_t n : lengths)
      for (RoundingMode mode : testing::kKernelModes)
        for (Faults faults : {Faults::None, Faults::One, Faults::Many})
          for (Place place : {Place::AtEnd, Place::AtStart}) {
            const std::vector<S> x = random_run<S, D>(rng, n, faults, mode, kernel.check);
            const std::string where = kernel.label() + " n=" + std::to_string(n) + " " + mode_text(mode) +
                                      " faults=" + std::to_string(int(faults)) +
                                      (place == Place::AtEnd ? " at end" : " at start");
            ASSERT_NO_FATAL_FAILURE(run_and_compare(kernel, x, mode, place, where));
          }
  }
}

TEST(FastPathKernels, F32ToU8MatchesTheElementPathOnRandomRuns) { check_random_runs<f32, u8>(); }
TEST(FastPathKernels, F64ToU8MatchesTheElementPathOnRandomRuns) { check_random_runs<f64, u8>(); }
TEST(FastPathKernels, F64ToI32MatchesTheElementPathOnRandomRuns) { check_random_runs<f64, i32>(); }

// A failing element at every position of runs with whole blocks and a tail, for every level:
// a NaN, a value outside int32 (checked kernel), and such a value followed in its block by a
// NaN, which the block's NaN test reports first.
template <class S, class D>
void check_failure_at_every_position() {
  for (const IntKernel<S, D>& kernel : testing::int_kernels<S, D>()) {
    if (!testing::level_runs_here(kernel.level)) continue;
    for (std::size_t n : {std::size_t{37}, std::size_t{48}})
      for (std::size_t p = 0; p < n; ++p) {
        std::vector<std::vector<S>> runs;
        std::vector<S> clean(n);
        for (std::size_t i = 0; i < n; ++i) clean[i] = static_cast<S>(static_cast<double>(i % 50) * 5 + 0.25);
        runs.push_back(clean);
        runs.back()[p] = static_cast<S>(kNaN);
        if (kernel.check) {
          runs.push_back(clean);
          runs.back()[p] = static_cast<S>(-3e9);
          if (p + 1 < n) {
            runs.push_back(runs.back());
            runs.back()[p + 1] = static_cast<S>(kNaN);
          }
        }
        for (const std::vector<S>& x : runs)
          for (RoundingMode mode : {RoundingMode::NearestEven, RoundingMode::TowardsNegative}) {
            const std::string where = kernel.label() + " n=" + std::to_string(n) + " fault at " + std::to_string(p);
            ASSERT_NO_FATAL_FAILURE(run_and_compare(kernel, x, mode, Place::AtEnd, where));
          }
      }
  }
}

TEST(FastPathKernels, F32ToU8FailureAtEveryPosition) { check_failure_at_every_position<f32, u8>(); }
TEST(FastPathKernels, F64ToU8FailureAtEveryPosition) { check_failure_at_every_position<f64, u8>(); }
TEST(FastPathKernels, F64ToI32FailureAtEveryPosition) { check_failure_at_every_position<f64, i32>(); }

// ---- float64 -> float32 ------------------------------------------------------------------------

// Every element is stored as its nearest float32 before an overflow is reported, so the whole
// target is compared whatever the outcome; the error names the first finite element that
// became an infinity.
void run_narrow(const testing::NarrowKernel& kernel, const std::vector<f64>& x, bool overflow_check, Place place,
                const std::string& where) {
  const std::size_t n = x.size();
  GuardedRun source(n * sizeof(f64), place);
  GuardedRun target(n * sizeof(f32), place);
  source.fill(x);
  source.seal();
  const CastResult got = kernel.fn(SourceRun<f64>(source.data(), n), TargetRun<f32>(target.data(), n), overflow_check);
  CastResult want;
  for (std::size_t i = 0; i < n && overflow_check && !want; ++i)
    if (std::isfinite(x[i]) && std::isinf(static_cast<f32>(x[i])))
      want = CastError::out_of_range(x[i], -3.4028234663852886e38, 3.4028234663852886e38);
  ASSERT_TRUE(same_outcome(got, want)) << where;
  for (std::size_t i = 0; i < n; ++i) {
    const f32 y = target.get<f32>(i);
    const f32 expected = static_cast<f32>(x[i]);
    ASSERT_EQ(std::memcmp(&y, &expected, sizeof y), 0) << where << " element " << i << ": " << x[i] << " gave " << y;
  }
  ASSERT_TRUE(target.canaries_intact()) << where << " wrote outside its run";
}

f64 random_wide(std::mt19937_64& rng, bool overflows) {
  constexpr double largest = 3.4028234663852886e38;
  const double threshold = 3.4028235677973366e38;  // the smallest magnitude that becomes infinite
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double sign = rng() % 2 ? -1.0 : 1.0;
  if (overflows) {
    const double big[] = {threshold, 1e39, 1e300, std::numeric_limits<double>::max()};
    return sign * big[rng() % std::size(big)];
  }
  switch (rng() % 4) {
    case 0: return sign * std::ldexp(unit(rng), static_cast<int>(rng() % 300) - 150);
    case 1: {
      const double edges[] = {
          largest, std::nextafter(threshold, 0.0), 1e-46, 7e-46, 1.401298464324817e-45, 1 + 0x1p-24, 0.0, kInf, kNaN};
      return sign * edges[rng() % std::size(edges)];
    }
    case 2: return std::bit_cast<double>(rng());  // any pattern: NaN payloads, subnormals, huge
    default: return sign * unit(rng) * 1e6;
  }
}

TEST(FastPathKernels, F64ToF32MatchesTheNearestConversionOnRandomRuns) {
  std::mt19937_64 rng(7);
  for (const testing::NarrowKernel& kernel : testing::narrow_kernels()) {
    if (!testing::level_runs_here(kernel.level)) continue;
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.push_back(1000);
    for (std::size_t n : lengths)
      for (int density : {0, 1, 20})
        for (bool overflow_check : {true, false})
          for (Place place : {Place::AtEnd, Place::AtStart}) {
            std::vector<f64> x(n);
            for (f64& v : x) {
              do v = random_wide(rng, density != 0 && rng() % 200 < unsigned(density));
              while (density == 0 && std::isfinite(v) && std::isinf(static_cast<f32>(v)));
            }
            const std::string where = std::string(level_name(kernel.level)) + " n=" + std::to_string(n) +
                                      " density=" + std::to_string(density) +
                                      " check=" + std::to_string(overflow_check);
            ASSERT_NO_FATAL_FAILURE(run_narrow(kernel, x, overflow_check, place, where));
          }
  }
}

TEST(FastPathKernels, F64ToF32OverflowAtEveryPosition) {
  for (const testing::NarrowKernel& kernel : testing::narrow_kernels()) {
    if (!testing::level_runs_here(kernel.level)) continue;
    for (std::size_t n : {std::size_t{3}, std::size_t{21}, std::size_t{40}})
      for (std::size_t p = 0; p < n; ++p) {
        std::vector<f64> x(n);
        for (std::size_t i = 0; i < n; ++i) x[i] = (i % 3 == 0 ? kInf : 1.0 / 3.0) * (i % 2 ? -1 : 1);
        x[p] = p % 2 ? -1e39 : 1e39;
        if (p + 2 < n) x[p + 2] = 1e300;  // a later overflow is not the one reported
        for (bool overflow_check : {true, false})
          ASSERT_NO_FATAL_FAILURE(run_narrow(kernel, x, overflow_check, Place::AtEnd,
                                             std::string(level_name(kernel.level)) +
                                                 " n=" + std::to_string(n) + " overflow at " + std::to_string(p)));
      }
  }
}

}  // namespace
}  // namespace tessaline
