// The five dispatchers: each picks its kernel from the level table once per run. Where a level
// has no kernel (the range-checked and float64 -> float32 paths below AVX) the table falls to
// nothing and the run is declined untouched.
#include "fast_paths.hpp"

#include "fast_path_levels.hpp"
#include "levels.hpp"

namespace tessaline {
namespace {

// Fixes one function-pointer signature per conversion, so every entry in a table must take the
// same source, target and extra argument types. Arg is RoundingMode for the clamp and check
// kernels, and bool for the overflow flag of float64 -> float32.
template <class S, class D, class Arg>
using Kernels = LevelTable<CastResult (*)(SourceRun<S>, TargetRun<D>, Arg)>;

constexpr Kernels<f32, u8, RoundingMode> kF32ToU8Clamp{generic::f32_to_u8_clamp, avx::f32_to_u8_clamp,
                                                       avx2::f32_to_u8_clamp};
constexpr Kernels<f64, u8, RoundingMode> kF64ToU8Clamp{generic::f64_to_u8_clamp, avx::f64_to_u8_clamp,
                                                       avx2::f64_to_u8_clamp};
constexpr Kernels<f64, i32, RoundingMode> kF64ToI32Clamp{generic::f64_to_i32_clamp, avx::f64_to_i32_clamp,
                                                         avx2::f64_to_i32_clamp};
// The null in the first slot stands for the portable level, which declares no range-checked
// kernel; this null is what run receives when no AVX entry is chosen.
constexpr Kernels<f64, i32, RoundingMode> kF64ToI32Check{nullptr, avx::f64_to_i32_check, avx2::f64_to_i32_check};
constexpr Kernels<f64, f32, bool> kF64ToF32Nearest{nullptr, avx::f64_to_f32_nearest, avx2::f64_to_f32_nearest};

// Generic over the table, so the five dispatchers differ only in which table they pass. S, D and
// Arg are deduced from both table and arguments, so a mismatched kernel signature fails to
// compile.
template <class S, class D, class Arg>
FastPathOutcome run(const Kernels<S, D, Arg>& kernels, SourceRun<S> source, TargetRun<D> target, Arg arg) {
  const auto kernel = kernels.pick();
  // A kernel is never called through a null pointer; declining leaves the target unwritten so the
  // caller can take another path.
  if (kernel == nullptr) return FastPathOutcome::declined();
  // The kernel's CastResult is wrapped unchanged, so any error it reports becomes this run's
  // outcome.
  return FastPathOutcome::of(kernel(source, target, arg));
}

}  // namespace

FastPathOutcome try_f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding) {
  return run(kF32ToU8Clamp, source, target, rounding);
}

FastPathOutcome try_f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding) {
  return run(kF64ToU8Clamp, source, target, rounding);
}

FastPathOutcome try_f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return run(kF64ToI32Clamp, source, target, rounding);
}

FastPathOutcome try_f64_to_i32_check(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return run(kF64ToI32Check, source, target, rounding);
}

// overflow_check reaches the kernel as its bool argument, with no interpretation here.
FastPathOutcome try_f64_to_f32_nearest(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check) {
  return run(kF64ToF32Nearest, source, target, overflow_check);
}

}  // namespace tessaline
