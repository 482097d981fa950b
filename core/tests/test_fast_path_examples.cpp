// The documented cases of the fast paths, per level: rounding and clamping at the edges, what a
// failing run writes at each level, the float64 -> float32 overflow report, runs of unequal
// length, nearest-away refused, and which options and which processor send a run to which
// kernel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fast_path_levels_under_test.hpp"
#include "conversions/fast_paths.hpp"
#include "guarded_run.hpp"
#include "errors/invariant.hpp"
#include "tessaline/convert.hpp"

namespace tessaline {
namespace {

using testing::GuardedRun;
using testing::IntKernel;
using Place = GuardedRun::Place;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest finite float32, as a double. These are the bounds the float32 overflow error names.
constexpr double kLargestF32 = 3.4028234663852886e38;
constexpr RoundingMode kEven = RoundingMode::NearestEven;
constexpr RoundingMode kZero = RoundingMode::TowardsZero;
constexpr RoundingMode kUp = RoundingMode::TowardsPositive;
constexpr RoundingMode kDown = RoundingMode::TowardsNegative;

// Fill value for targets, so elements a kernel did not write can be told apart. For u8 the cast
// keeps only the low byte.
template <class D>
constexpr D kUntouched = static_cast<D>(0x5a5a5a5a);

// A kernel run on plain vectors at odd addresses: the target keeps kUntouched where nothing
// was written.
template <class S, class D, class Arg>
CastResult run(testing::KernelFn<S, D, Arg> fn, const std::vector<S>& source, std::vector<D>& target, Arg arg) {
  // Both buffers are one byte longer and the runs start at offset 1, so multi-byte elements sit at
  // misaligned addresses.
  std::vector<std::byte> in(source.size() * sizeof(S) + 1), out(target.size() * sizeof(D) + 1);
  if (!source.empty()) std::memcpy(in.data() + 1, source.data(), source.size() * sizeof(S));
  // The caller's vector and the kernel's buffer both start as kUntouched. After the copy back, any
  // element left unwritten still reads kUntouched.
  target.assign(target.size(), kUntouched<D>);
  if (!target.empty()) std::memcpy(out.data() + 1, target.data(), target.size() * sizeof(D));
  const CastResult result =
      fn(SourceRun<S>(in.data() + 1, source.size()), TargetRun<D>(out.data() + 1, target.size()), arg);
  // Copies back whether or not the call failed, so the partial writes of a failing run can be
  // checked.
  if (!target.empty()) std::memcpy(target.data(), out.data() + 1, target.size() * sizeof(D));
  return result;
}

// The error's text, or "ok": one string to compare, with the numbers as the message writes them.
std::string text_of(const CastResult& result) { return result ? result->fmt() : "ok"; }
// Expected error texts are built with the same CastError factories the kernels use, so numbers are
// formatted alike. The int32 and float32 bounds are fixed here.
std::string nan_text() { return CastError::non_finite(kNaN).fmt(); }
std::string i32_range_text(double value) { return CastError::out_of_range(value, -2147483648.0, 2147483647.0).fmt(); }
std::string f32_range_text(double value) { return CastError::out_of_range(value, -kLargestF32, kLargestF32).fmt(); }

// One clamping case: rounding mode, input, and the value that must be stored, compared as a
// double.
struct ClampRow {
  RoundingMode mode;
  double x;
  double want;
};

// Each row alone (the tail) and the rows repeated into a run long enough for whole blocks.
template <class S, class D>
void expect_clamp_rows(const std::vector<ClampRow>& rows) {
  for (const IntKernel<S, D>& kernel : testing::int_kernels<S, D>()) {
    // Only the clamping kernels (check false), and only at levels this processor can run.
    if (kernel.check || !testing::level_runs_here(kernel.level)) continue;
    for (const ClampRow& row : rows)
      for (std::size_t n : {std::size_t{1}, std::size_t{35}}) {
        // Every element holds the same value, so each position in blocks and tail must store
        // row.want.
        const std::vector<S> source(n, static_cast<S>(row.x));
        std::vector<D> target(n);
        const CastResult result = run(kernel.fn, source, target, row.mode);
        ASSERT_EQ(text_of(result), "ok") << kernel.label() << " " << row.x;
        for (std::size_t i = 0; i < n; ++i)
          ASSERT_EQ(static_cast<double>(target[i]), row.want)
              << kernel.label() << " " << row.x << " mode " << int(row.mode) << " at " << i << " of " << n;
      }
  }
}

TEST(FastPathExamples, Float32ToUint8RoundsThenClamps) {
  // Rounding comes before clamping. Nearest-even takes 255.5 to 256, which clamps to 255.
  // Towards-negative takes -0.5 to -1, which clamps to 0. Infinities clamp to the bounds and never
  // fail.
  expect_clamp_rows<f32, u8>({
      {kZero, -3.7, 0},
      {kZero, 0.5, 0},
      {kZero, 254.9, 254},
      {kZero, 300, 255},
      {kZero, kInf, 255},
      {kZero, -kInf, 0},
      {kZero, -0.0, 0},
      {kEven, 0.5, 0},
      {kEven, 1.5, 2},
      {kEven, 2.5, 2},
      {kEven, 254.5, 254},
      {kEven, 255.5, 255},
      {kDown, -0.5, 0},
      {kUp, 254.1, 255},
  });
}

TEST(FastPathExamples, Float64ToUint8RoundsThenClamps) {
  // Towards-positive takes -0.9 to -0, which stores 0. Towards-negative takes 0.5 to 0.
  expect_clamp_rows<f64, u8>({
      {kZero, -3.7, 0},
      {kZero, 254.9, 254},
      {kZero, 1e300, 255},
      {kZero, -kInf, 0},
      {kEven, 2.5, 2},
      {kEven, 254.5, 254},
      {kEven, 255.5, 255},
      {kDown, -0.5, 0},
      {kDown, 0.5, 0},
      {kUp, 254.1, 255},
      {kUp, -0.9, 0},
  });
}

TEST(FastPathExamples, Float64ToInt32ClampsBeyondTheBoundsWithoutError) {
  // Nearest-even takes -2147483649.5 to the even -2147483650, below the minimum, and 2147483647.5
  // to 2147483648. Both clamp to the nearest bound with no error.
  expect_clamp_rows<f64, i32>({
      {kEven, -2147483649.5, -2147483648.0},
      {kEven, 2147483647.5, 2147483647.0},
      {kUp, 2147483646.5, 2147483647.0},
      {kDown, -2147483647.5, -2147483648.0},
      {kZero, -kInf, -2147483648.0},
      {kEven, -2.5, -2},
      {kZero, -2.5, -2},
      {kUp, -2.5, -2},
      {kDown, -2.5, -3},
  });
}

// The checked int32 kernel, the same at both vector levels.
struct CheckRow {
  // One checked case: mode, input run, expected error text or "ok", and the full expected target,
  // with kUntouched where nothing is written.
  RoundingMode mode;
  std::vector<double> source;
  std::string error;
  std::vector<double> written;  // kUntouched where nothing is written
};

TEST(FastPathExamples, CheckedInt32NamesTheElementAndWritesWholeBlocks) {
  // kUntouched as a double, so it can sit among the expected written values.
  const double u = kUntouched<i32>;
  // An error names the unrounded input: 2147483647.6 fails only because nearest-even takes it to
  // 2147483648. Infinity is reported as out of range. In the tail, -inf precedes the NaN and is
  // the one reported.
  const std::vector<CheckRow> rows = {
      {kEven, {2147483647.6}, i32_range_text(2147483647.6), {u}},
      {kZero, {2147483647.6}, "ok", {2147483647}},
      {kEven, {-2147483648.4}, "ok", {-2147483648.0}},
      {kDown, {-2147483648.4}, i32_range_text(-2147483648.4), {u}},
      // the NaN's block test comes first, though 3e9 comes earlier in the block
      {kEven, {1, 3000000000.0, kNaN, 2}, nan_text(), {u, u, u, u}},
      {kEven, {0, 0, 0, 0, 5, 3000000000.0}, i32_range_text(3000000000.0), {0, 0, 0, 0, 5, u}},
      {kEven, {1, 2, 3, 4, 5, 6, 7, kInf}, i32_range_text(kInf), {1, 2, 3, 4, u, u, u, u}},
      {kEven, {1, 2, 3, 4, -kInf, kNaN}, i32_range_text(-kInf), {1, 2, 3, 4, u, u}},
  };
  for (const IntKernel<f64, i32>& kernel : testing::int_kernels<f64, i32>()) {
    // Only the range-checked kernels; the clamping ones were covered above.
    if (!kernel.check || !testing::level_runs_here(kernel.level)) continue;
    for (const CheckRow& row : rows) {
      std::vector<i32> target(row.source.size());
      EXPECT_EQ(text_of(run(kernel.fn, row.source, target, row.mode)), row.error) << kernel.label();
      // Compared as doubles so the expected list can hold kUntouched next to real values.
      EXPECT_EQ(std::vector<double>(target.begin(), target.end()), row.written) << kernel.label();
    }
  }
}

// Each rounding mode's last value inside int32 and first outside, at both ends, as a block
// element and as a tail element.
TEST(FastPathExamples, CheckedInt32ThresholdsOfEachMode) {
  // These signs, times infinity, give nextafter its direction.
  const double below = -1.0, above = 1.0;  // directions for nextafter
  auto next = [](double x, double towards) { return std::nextafter(x, towards * kInf); };
  struct Edge {
    RoundingMode mode;
    double inside, inside_stores, outside;
  };
  // For each mode, the last double inside int32 and the first outside. For example, nearest-even
  // ties 2147483647.5 to the even 2147483648, which is out, while the double just below it rounds
  // to 2147483647. Towards-negative keeps -2147483648.0 exactly, but the next double below floors
  // to -2147483649.
  const Edge edges[] = {
      {kEven, next(2147483647.5, below), 2147483647, 2147483647.5},
      {kEven, -2147483648.5, -2147483648.0, next(-2147483648.5, below)},
      {kZero, next(2147483648.0, below), 2147483647, 2147483648.0},
      {kZero, next(-2147483649.0, above), -2147483648.0, -2147483649.0},
      {kUp, 2147483647.0, 2147483647, next(2147483647.0, above)},
      {kUp, next(-2147483649.0, above), -2147483648.0, -2147483649.0},
      {kDown, next(2147483648.0, below), 2147483647, 2147483648.0},
      {kDown, -2147483648.0, -2147483648.0, next(-2147483648.0, below)},
  };
  for (const IntKernel<f64, i32>& kernel : testing::int_kernels<f64, i32>()) {
    if (!kernel.check || !testing::level_runs_here(kernel.level)) continue;
    for (const Edge& e : edges)
      for (std::size_t n : {std::size_t{1}, std::size_t{4}, std::size_t{16}}) {
        // Only element 0 varies. The rest are 1.0, in range under every mode, so they cannot be
        // the reported element.
        std::vector<f64> source(n, 1.0);
        std::vector<i32> target(n);
        source[0] = e.inside;
        EXPECT_EQ(text_of(run(kernel.fn, source, target, e.mode)), "ok") << kernel.label() << " " << e.inside;
        EXPECT_EQ(target[0], e.inside_stores) << kernel.label() << " " << e.inside;
        source[0] = e.outside;
        // The second run must fail, naming the unrounded outside value.
        EXPECT_EQ(text_of(run(kernel.fn, source, target, e.mode)), i32_range_text(e.outside))
            << kernel.label() << " " << e.outside;
      }
  }
}

// 32 float32 elements with a NaN at 12: a level's kernel writes the whole blocks before the NaN's
// (none of 16 elements, one of 8), and the portable loop, a block of one, writes up to the NaN.
TEST(FastPathExamples, NaNAtTwelveWritesPerLevel) {
  std::vector<f32> source(32);
  // Each value is i + 0.5, a tie, so nearest-even's choice shows in what is stored.
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<f32>(i) + 0.5f;
  source[12] = std::numeric_limits<f32>::quiet_NaN();
  // Both clamping and checked kernels are included: a NaN fails both.
  for (const IntKernel<f32, u8>& kernel : testing::int_kernels<f32, u8>()) {
    if (!testing::level_runs_here(kernel.level)) continue;
    std::vector<u8> target(32);
    EXPECT_EQ(text_of(run(kernel.fn, source, target, kEven)), nan_text()) << kernel.label();
    const std::size_t written = testing::blocks_before(12, kernel.block);
    for (std::size_t i = 0; i < target.size(); ++i) {
      // nearbyint uses the default round-to-nearest-even, the same as kEven: 2.5 stores 2 and 3.5
      // stores 4.
      const u8 want = i < written ? static_cast<u8>(std::nearbyint(source[i])) : kUntouched<u8>;
      EXPECT_EQ(target[i], want) << kernel.label() << " at " << i;
    }
  }
}

TEST(FastPathExamples, Float64ToFloat32WritesEverythingThenReportsTheFirstOverflow) {
  // 1e39 and -1e39 are beyond float32's range; the NaN must pass through as a NaN.
  const std::vector<f64> source = {1e39, 1.0, kNaN, -1e39};
  for (const testing::NarrowKernel& kernel : testing::narrow_kernels()) {
    if (!testing::level_runs_here(kernel.level)) continue;
    // With or without the overflow test the stores are the same; only the returned result differs.
    for (bool overflow_check : {true, false}) {
      std::vector<f32> target(4);
      // Only the first overflow, 1e39, is reported, not -1e39.
      EXPECT_EQ(text_of(run(kernel.fn, source, target, overflow_check)), overflow_check ? f32_range_text(1e39) : "ok");
      EXPECT_EQ(target[0], std::numeric_limits<f32>::infinity());
      EXPECT_EQ(target[1], 1.0f);
      EXPECT_TRUE(std::isnan(target[2]));
      EXPECT_EQ(target[3], -std::numeric_limits<f32>::infinity());
    }
    // Infinite elements are never an error; the edge of the range rounds down to the largest float32.
    const std::vector<f64> edges = {kInf, -kInf, 3.4028235e38, -3.4028235677973362e38, 1e-50};
    std::vector<f32> target(edges.size());
    EXPECT_EQ(text_of(run(kernel.fn, edges, target, true)), "ok");
    EXPECT_EQ(std::vector<double>(target.begin(), target.end()),
              (std::vector<double>{kInf, -kInf, kLargestF32, -kLargestF32, 0.0}));
  }
}

// Only min(source, target) elements: nothing of the longer run beyond that is read or written.
TEST(FastPathExamples, RunsOfUnequalLengthConvertTheShorter) {
  // Lengths 7 and 40 each way, so that either the source or the target is the shorter.
  for (std::size_t source_n : {std::size_t{7}, std::size_t{40}})
    for (std::size_t target_n : {std::size_t{7}, std::size_t{40}}) {
      const std::size_t n = std::min(source_n, target_n);
      // Two sources with the same first n values: the whole run, and the prefix alone.
      GuardedRun source(source_n * sizeof(f64), Place::AtStart);
      GuardedRun src_end(n * sizeof(f64), Place::AtEnd);  // the shorter prefix alone, against the guard
      std::vector<f64> values(source_n);
      for (std::size_t i = 0; i < source_n; ++i) values[i] = static_cast<double>(i) * 3 + 0.5;
      source.fill(values);
      src_end.fill(std::vector<f64>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n)));
      for (const IntKernel<f64, i32>& kernel : testing::int_kernels<f64, i32>()) {
        if (!testing::level_runs_here(kernel.level)) continue;
        for (const GuardedRun* from : {&source, &src_end}) {
          GuardedRun target(target_n * sizeof(i32), Place::AtEnd);
          // The whole source is passed with its full length, the prefix with exactly n. Both calls
          // must convert the same n elements.
          const std::size_t from_n = from == &source ? source_n : n;
          ASSERT_EQ(
              text_of(kernel.fn(SourceRun<f64>(from->data(), from_n), TargetRun<i32>(target.data(), target_n), kZero)),
              "ok");
          // Inputs are i*3 + 0.5, so towards-zero stores i*3.
          for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(target.get<i32>(i), static_cast<i32>(i * 3)) << kernel.label();
          // Target bytes past the n converted elements must still hold the canary. When target_n
          // is not longer than n, this loop is empty.
          for (std::size_t b = n * sizeof(i32); b < target_n * sizeof(i32); ++b)
            ASSERT_EQ(target.data()[b], GuardedRun::kCanary) << kernel.label() << " wrote beyond the source's length";
          // Also checks the guard bytes outside the target's own run.
          ASSERT_TRUE(target.canaries_intact());
        }
      }
    }
}

// ---- nearest-away and empty runs ----------------------------------------------------------------

// Calls f with every integer-target kernel this machine can run.
template <class F>
void for_each_int_kernel(F f) {
  // Calls f with each kernel of the list whose level this processor supports.
  auto over = [&](const auto& kernels) {
    for (const auto& k : kernels) {
      if (testing::level_runs_here(k.level)) f(k);
    }
  };
  over(testing::int_kernels<f32, u8>());
  over(testing::int_kernels<f64, u8>());
  over(testing::int_kernels<f64, i32>());
}

// Runs whose bytes cannot be touched: a kernel that read or wrote anything would fault instead.
TEST(FastPathExamples, EmptyRunsSucceedWithoutTouchingAnything) {
  testing::ForbiddenPage page;
  for_each_int_kernel([&](const auto& k) {
    using K = std::decay_t<decltype(k)>;
    // An empty source with a target of 5: the shorter length is zero, so nothing may be read or
    // written.
    EXPECT_EQ(text_of(k.fn(SourceRun<typename K::Source>(page.data(), 0), TargetRun<typename K::Target>(page.data(), 5),
                           kEven)),
              "ok")
        << k.label();
  });
  for (const auto& k : testing::narrow_kernels()) {
    if (testing::level_runs_here(k.level)) {
      // The narrowing kernels, the other way round: a source of 3 and an empty target.
      EXPECT_EQ(text_of(k.fn(SourceRun<f64>(page.data(), 3), TargetRun<f32>(page.data(), 0), true)), "ok");
    }
  }
  // The public dispatcher with both runs empty must still take the run (a value present) and
  // report success.
  const FastPathResult empty =
      try_f32_to_u8_clamp(SourceRun<f32>(page.data(), 0), TargetRun<u8>(page.data(), 0), kEven);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(text_of(*empty), "ok");
}

// Nearest-away is declined before either run is looked at: runs on a forbidden page would fault.
TEST(FastPathExamples, NearestAwayIsDeclinedOnEntry) {
  testing::ForbiddenPage page;
  const RoundingMode away = RoundingMode::NearestAway;
  // Each dispatcher returns no value (declined). The 64-element runs on the forbidden page show no
  // byte was read first.
  EXPECT_FALSE(try_f32_to_u8_clamp(SourceRun<f32>(page.data(), 64), TargetRun<u8>(page.data(), 64), away));
  EXPECT_FALSE(try_f64_to_u8_clamp(SourceRun<f64>(page.data(), 64), TargetRun<u8>(page.data(), 64), away));
  EXPECT_FALSE(try_f64_to_i32_clamp(SourceRun<f64>(page.data(), 64), TargetRun<i32>(page.data(), 64), away));
  EXPECT_FALSE(try_f64_to_i32_check(SourceRun<f64>(page.data(), 64), TargetRun<i32>(page.data(), 64), away));
}

// ---- dispatch and the conversions' offer ---------------------------------------------------------

// Runs that tell the levels apart by what a failing call has written.
std::vector<f64> f64_run_with_nan_at(std::size_t p) {
  std::vector<f64> x(32);
  // Values i + 0.25 round to 0 through 31 under every mode used, none equal to kUntouched, so
  // written_count measures exactly the written prefix.
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i) + 0.25;
  x[p] = kNaN;
  return x;
}

// Length of the target prefix that no longer holds kUntouched.
std::size_t written_count(const std::vector<u8>& t) {
  std::size_t k = 0;
  while (k < t.size() && t[k] != kUntouched<u8>) ++k;
  return k;
}
std::size_t written_count(const std::vector<i32>& t) {
  std::size_t k = 0;
  while (k < t.size() && t[k] != kUntouched<i32>) ++k;
  return k;
}

// Goes through the public conversion, which picks the fast path or the element path itself. Every
// run here has a NaN, so the error must be the non-finite one.
template <class D>
std::size_t written_by_conversion(const std::vector<f64>& x, const CastOptions<f64, D>& options) {
  std::vector<D> target(x.size(), kUntouched<D>);
  const CastResult result = convert_slice_float_to_int<f64, D>(SourceRun<f64>(x.data(), x.size()),
                                                               TargetRun<D>(target.data(), target.size()), options);
  EXPECT_EQ(text_of(result), nan_text());
  return written_count(target);
}

// The machine's level decides the blocks; NaN at 5: the element path writes 5 elements.
TEST(FastPathDispatch, ConversionsOfferExactlyTheQualifyingRuns) {
  // The machine's level gives the block sizes, and so the prefix a fast path writes before
  // failing.
  const Level level = testing::machine_level();
  const std::vector<f64> x = f64_run_with_nan_at(5);
  // An empty range option means checked conversion with no out-of-range mode.
  const std::optional<OutOfRangeMode> clamp = OutOfRangeMode::Clamp, wrap = OutOfRangeMode::Wrap, none;
  // Elements in the whole blocks before index 5, what an offered fast path writes before it fails.
  const std::size_t u8_blocks = testing::blocks_before(5, testing::block_at<testing::f64_to_u8_clamp>(level));
  const std::size_t i32_blocks = testing::blocks_before(5, testing::block_at<testing::f64_to_i32_clamp>(level));

  struct Row {
    RoundingMode mode;
    std::optional<OutOfRangeMode> range;
    bool mapped;
    std::size_t u8_written, i32_written;
  };
  // Where a fast path is offered, the whole-block prefix is written; otherwise the element path
  // writes elements 0 through 4. Wrap, nearest-away or any scalar map is never offered.
  const Row rows[] = {
      {kEven, clamp, false, u8_blocks, i32_blocks},
      {kDown, clamp, false, u8_blocks, i32_blocks},
      {kEven, none, false, 5, i32_blocks},  // checked: only the int32 target has a fast path
      {kEven, wrap, false, 5, 5},
      {RoundingMode::NearestAway, clamp, false, 5, 5},
      {RoundingMode::NearestAway, none, false, 5, 5},
      {kEven, clamp, true, 5, 5},
      {kEven, none, true, 5, 5},
  };
  for (const Row& row : rows) {
    // The braces are the scalar map (empty here), the rounding mode and the range option.
    CastOptions<f64, u8> to_u8{{}, row.mode, row.range};
    CastOptions<f64, i32> to_i32{{}, row.mode, row.range};
    if (row.mapped) {
      to_u8.scalar_map.push_back({-1.0, 7});  // matches nothing in the run
      to_i32.scalar_map.push_back({-1.0, 7});
    }
    // Labels a failing row with its mode, range and mapping.
    const std::string where = "mode " + std::to_string(int(row.mode)) + " range " +
                              (row.range ? std::to_string(int(*row.range)) : "none") + (row.mapped ? " mapped" : "");
    EXPECT_EQ(written_by_conversion(x, to_u8), row.u8_written) << where;
    EXPECT_EQ(written_by_conversion(x, to_i32), row.i32_written) << where;
  }

  // float32 -> uint8, NaN at 12 of 32.
  std::vector<f32> y(32, 3.0f);
  y[12] = std::numeric_limits<f32>::quiet_NaN();
  // For float32 to uint8, only Clamp is offered a fast path. Checked and Wrap go element by
  // element and write the 12 elements before the NaN.
  for (std::optional<OutOfRangeMode> range : {clamp, wrap, none}) {
    std::vector<u8> target(32, kUntouched<u8>);
    const CastOptions<f32, u8> options{{}, kZero, range};
    EXPECT_EQ(text_of(convert_slice_float_to_int<f32, u8>(SourceRun<f32>(y.data(), 32),
                                                          TargetRun<u8>(target.data(), 32), options)),
              nan_text());
    const std::size_t fast = testing::blocks_before(12, testing::block_at<testing::f32_to_u8_clamp>(level));
    EXPECT_EQ(written_count(target), range == clamp ? fast : 12u);
  }
}

TEST(FastPathDispatch, DispatchersPickTheMachinesLevel) {
  const Level level = testing::machine_level();
  const std::vector<f64> x = f64_run_with_nan_at(5);
  std::vector<u8> bytes(32, kUntouched<u8>);
  // The clamping uint8 dispatcher takes the run at every level, including Generic.
  const FastPathResult u8_outcome =
      try_f64_to_u8_clamp(SourceRun<f64>(x.data(), 32), TargetRun<u8>(bytes.data(), 32), kEven);
  ASSERT_TRUE(u8_outcome.has_value());
  EXPECT_EQ(text_of(*u8_outcome), nan_text());
  EXPECT_EQ(written_count(bytes), testing::blocks_before(5, testing::block_at<testing::f64_to_u8_clamp>(level)));

  std::vector<i32> ints(32, kUntouched<i32>);
  const FastPathResult check =
      try_f64_to_i32_check(SourceRun<f64>(x.data(), 32), TargetRun<i32>(ints.data(), 32), kEven);
  // At the Generic level the checked int32 dispatcher declines and writes nothing. At vector
  // levels it takes the run and writes the whole blocks before the NaN.
  if (level == Level::Generic) {
    EXPECT_FALSE(check.has_value());
    EXPECT_EQ(written_count(ints), 0u);
  } else {
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(text_of(*check), nan_text());
    EXPECT_EQ(written_count(ints), testing::blocks_before(5, testing::block_at<testing::f64_to_i32_check>(level)));
  }

  const std::vector<f64> wide = {1e39, 1.0, kNaN, -1e39};
  std::vector<f32> floats(4, 7.0f);
  const FastPathResult narrow =
      try_f64_to_f32_nearest(SourceRun<f64>(wide.data(), 4), TargetRun<f32>(floats.data(), 4), true);
  // The same holds for float64 to float32: declined at Generic, target left at 7.0f.
  if (level == Level::Generic) {
    EXPECT_FALSE(narrow.has_value());
    EXPECT_EQ(floats, std::vector<f32>(4, 7.0f));
  } else {
    ASSERT_TRUE(narrow.has_value());
    EXPECT_EQ(text_of(*narrow), f32_range_text(1e39));
    // Even when reporting the overflow of element 0, the later elements are stored, down to
    // -infinity at index 3.
    EXPECT_EQ(floats[3], -std::numeric_limits<f32>::infinity());
  }
}

// float64 -> float32 is offered under nearest-even alone, with the overflow test unless Clamp.
TEST(FastPathDispatch, Float64ToFloat32OfferFollowsTheOptions) {
  // At the Generic level there is no float64 to float32 kernel, so every row expects a decline.
  const bool vector = testing::machine_level() != Level::Generic;
  const std::vector<f64> wide = {1e39, 1.0, kNaN, -1e39};
  const std::optional<OutOfRangeMode> clamp = OutOfRangeMode::Clamp, wrap = OutOfRangeMode::Wrap, none;
  struct Row {
    RoundingMode mode;
    std::optional<OutOfRangeMode> range;
    bool mapped;
    const char* outcome;  // "declined", "ok" or "overflow"
  };
  // Under nearest-even, checked or Wrap runs keep the overflow test and report 1e39. Clamp drops
  // the test and succeeds. Other modes or a scalar map are declined.
  const Row rows[] = {
      {kEven, none, false, "overflow"}, {kEven, wrap, false, "overflow"},
      {kEven, clamp, false, "ok"},      {kZero, none, false, "declined"},
      {kUp, clamp, false, "declined"},  {RoundingMode::NearestAway, none, false, "declined"},
      {kEven, none, true, "declined"},
  };
  for (const Row& row : rows) {
    CastOptions<f64, f32> options{{}, row.mode, row.range};
    // 2.0 is not in the run, so this entry changes no value; its presence alone must decline the
    // fast path.
    if (row.mapped) options.scalar_map.push_back({2.0, 2.0f});
    std::vector<f32> target(4, 7.0f);
    const FastPathResult got =
        offer_fast_path<f64, f32>(SourceRun<f64>(wide.data(), 4), TargetRun<f32>(target.data(), 4), options);
    const std::string want = vector ? row.outcome : "declined";
    const std::string where = "mode " + std::to_string(int(row.mode)) + (row.mapped ? " mapped" : "");
    if (want == "declined") {
      EXPECT_FALSE(got.has_value()) << where;
      EXPECT_EQ(target, std::vector<f32>(4, 7.0f)) << where;
    } else {
      ASSERT_TRUE(got.has_value()) << where;
      EXPECT_EQ(text_of(*got), want == "ok" ? "ok" : f32_range_text(1e39)) << where;
      // Element 0 becomes infinity both with and without the overflow report.
      EXPECT_EQ(target[0], std::numeric_limits<f32>::infinity()) << where;
    }
  }
}

}  // namespace
}  // namespace tessaline
