// The five dispatchers: each picks its kernel for the run's mode from the level table
// (fast_path_tables.hpp) once per run, and turns where the kernel stopped into the conversion's
// result. Where a level has no kernel (the range-checked and float64 -> float32 paths below AVX)
// the table holds nothing and the run is declined untouched.
#include "conversions/fast_paths.hpp"

#include <algorithm>
#include <limits>

#include "conversions/fast_path_tables.hpp"
#include "conversions/mode_constant.hpp"
#include "levels/levels.hpp"

namespace tessaline {
namespace {

template <class S, class D>
FastPathResult run(Loop kernel, SourceRun<S> source, TargetRun<D> target) {
  if (kernel == nullptr) return std::nullopt;
  return fast_path_result<S, D>(source, kernel(source.bytes(), target.bytes(), std::min(source.size(), target.size())));
}

// The kernel of the run's mode; none for nearest-away, which no fast path takes.
template <class PickAt>
Loop kernel_for(RoundingMode rounding, PickAt pick_at) {
  return with_mode_constant(rounding, [&](auto mode) -> Loop {
    if constexpr (decltype(mode)::value == RoundingMode::NearestAway) {
      return nullptr;
    } else {
      return pick_at(mode);
    }
  });
}

}  // namespace

FastPathResult try_f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding) {
  const Loop kernel = kernel_for(rounding, [](auto mode) { return kF32ToU8Clamp<decltype(mode)::value>.pick(); });
  return run(kernel, source, target);
}

FastPathResult try_f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding) {
  const Loop kernel = kernel_for(rounding, [](auto mode) { return kF64ToU8Clamp<decltype(mode)::value>.pick(); });
  return run(kernel, source, target);
}

FastPathResult try_f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  const Loop kernel = kernel_for(rounding, [](auto mode) { return kF64ToI32Clamp<decltype(mode)::value>.pick(); });
  return run(kernel, source, target);
}

FastPathResult try_f64_to_i32_check(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  const Loop kernel = kernel_for(rounding, [](auto mode) { return kF64ToI32Check<decltype(mode)::value>.pick(); });
  return run(kernel, source, target);
}

FastPathResult try_f64_to_f32_nearest(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check) {
  return run(overflow_check ? kF64ToF32Nearest<true>.pick() : kF64ToF32Nearest<false>.pick(), source, target);
}

}  // namespace tessaline
