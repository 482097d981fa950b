// The five dispatchers: each picks its kernel by the processor's instruction level, once per
// run. Where a level has no kernel (the range-checked and float64 -> float32 paths below AVX)
// the run is declined untouched.
#include "fast_paths.hpp"

#include "fast_path_levels.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline {
namespace {

template <class S, class D, class Arg>
using Kernel = CastResult (*)(SourceRun<S>, TargetRun<D>, Arg);

template <class S, class D, class Arg>
Kernel<S, D, Arg> pick(Kernel<S, D, Arg> generic_kernel, Kernel<S, D, Arg> avx_kernel, Kernel<S, D, Arg> avx2_kernel) {
  const CpuFeatures features = cpu_features();
  if (features.x86_64_v3()) return avx2_kernel;
  if (features.avx) return avx_kernel;
  return generic_kernel;
}

template <class S, class D, class Arg>
FastPathOutcome run(Kernel<S, D, Arg> kernel, SourceRun<S> source, TargetRun<D> target, Arg arg) {
  if (kernel == nullptr) return FastPathOutcome::declined();
  return FastPathOutcome::of(kernel(source, target, arg));
}

}  // namespace

FastPathOutcome try_f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding) {
  return run(pick<f32, u8, RoundingMode>(generic::f32_to_u8_clamp, avx::f32_to_u8_clamp, avx2::f32_to_u8_clamp),
             source, target, rounding);
}

FastPathOutcome try_f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding) {
  return run(pick<f64, u8, RoundingMode>(generic::f64_to_u8_clamp, avx::f64_to_u8_clamp, avx2::f64_to_u8_clamp),
             source, target, rounding);
}

FastPathOutcome try_f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return run(pick<f64, i32, RoundingMode>(generic::f64_to_i32_clamp, avx::f64_to_i32_clamp, avx2::f64_to_i32_clamp),
             source, target, rounding);
}

FastPathOutcome try_f64_to_i32_check(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return run(pick<f64, i32, RoundingMode>(nullptr, avx::f64_to_i32_check, avx2::f64_to_i32_check), source, target,
             rounding);
}

FastPathOutcome try_f64_to_f32_nearest(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check) {
  return run(pick<f64, f32, bool>(nullptr, avx::f64_to_f32_nearest, avx2::f64_to_f32_nearest), source, target,
             overflow_check);
}

}  // namespace tessaline
