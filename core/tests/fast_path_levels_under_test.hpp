#pragma once
// Every level's fast-path kernels as the tests call them: directly, whatever the dispatcher
// would pick on this machine, with the block sizes that decide what a failing call writes. Each
// is called as one function of the run and the mode, and its stop is turned into a result as the
// dispatcher turns it.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <type_traits>
#include <vector>

#include "conversions/fast_paths.hpp"
#include "conversions/mode_constant.hpp"
#include "levels/kernels.hpp"
#include "levels_under_test.hpp"

namespace tessaline::testing {

template <class S, class D, class Arg>
using KernelFn = CastResult (*)(SourceRun<S>, TargetRun<D>, Arg);

// The level's kernel for a mode; Pick maps the mode (as a constant) to the kernel's instance.
template <class S, class D, class Pick>
CastResult call_kernel(SourceRun<S> source, TargetRun<D> target, RoundingMode rounding) {
  const Loop kernel =
      with_mode_constant(rounding, [](auto mode) -> Loop { return Pick::template at<decltype(mode)::value>(); });
  return fast_path_result<S, D>(source, kernel(source.bytes(), target.bytes(), std::min(source.size(), target.size())));
}

// One Pick per level and kernel (nearest-away has no instance: no fast path takes it).
#define TESSALINE_TEST_PICK(LEVEL, KERNEL)               \
  struct LEVEL##_##KERNEL {                              \
    template <RoundingMode::Value Mode>                  \
    static Loop at() {                                   \
      if constexpr (Mode == RoundingMode::NearestAway) { \
        return nullptr;                                  \
      } else {                                           \
        return &LEVEL::KERNEL<Mode>;                     \
      }                                                  \
    }                                                    \
  };
TESSALINE_TEST_PICK(generic, f32_to_u8_clamp)
TESSALINE_TEST_PICK(generic, f64_to_u8_clamp)
TESSALINE_TEST_PICK(generic, f64_to_i32_clamp)
TESSALINE_TEST_PICK(avx, f32_to_u8_clamp)
TESSALINE_TEST_PICK(avx, f64_to_u8_clamp)
TESSALINE_TEST_PICK(avx, f64_to_i32_clamp)
TESSALINE_TEST_PICK(avx, f64_to_i32_check)
TESSALINE_TEST_PICK(avx2, f32_to_u8_clamp)
TESSALINE_TEST_PICK(avx2, f64_to_u8_clamp)
TESSALINE_TEST_PICK(avx2, f64_to_i32_clamp)
TESSALINE_TEST_PICK(avx2, f64_to_i32_check)
#undef TESSALINE_TEST_PICK

// The level the dispatchers should pick in this process: the feature record's, lowered by
// TESSALINE_LEVEL when it names a lower level.
inline Level machine_level() {
  const CpuFeatures f = cpu_features();
  Level own = Level::Generic;
  for (const Level level : all_levels()) {
    if (!level_runs_on(level, f)) break;
    own = level;
  }
  const char* wanted = std::getenv("TESSALINE_LEVEL");
  const std::string name = wanted == nullptr ? "" : wanted;
  for (const Level named : all_levels())
    if (name == level_name(named)) return named < own ? named : own;
  return own;
}

inline bool level_runs_here(Level level) { return runs_here(level); }

// A kernel to an integer target: clamping or range-checking, with its block size (1 for the
// portable element loops).
template <class S, class D>
struct IntKernel {
  using Source = S;
  using Target = D;
  Level level;
  const char* name;
  KernelFn<S, D, RoundingMode> fn;
  std::size_t block;
  bool check;

  std::string label() const { return std::string(level_name(level)) + "::" + name; }
};

template <class S, class D>
std::vector<IntKernel<S, D>> int_kernels() {
  using L = Level;
  if constexpr (std::is_same_v<S, f32> && std::is_same_v<D, u8>) {
    return {{L::Generic, "f32_to_u8_clamp", call_kernel<S, D, generic_f32_to_u8_clamp>, 1, false},
            {L::Avx, "f32_to_u8_clamp", call_kernel<S, D, avx_f32_to_u8_clamp>, 8, false},
            {L::Avx2, "f32_to_u8_clamp", call_kernel<S, D, avx2_f32_to_u8_clamp>, 16, false}};
  } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, u8>) {
    return {{L::Generic, "f64_to_u8_clamp", call_kernel<S, D, generic_f64_to_u8_clamp>, 1, false},
            {L::Avx, "f64_to_u8_clamp", call_kernel<S, D, avx_f64_to_u8_clamp>, 4, false},
            {L::Avx2, "f64_to_u8_clamp", call_kernel<S, D, avx2_f64_to_u8_clamp>, 16, false}};
  } else {
    static_assert(std::is_same_v<S, f64> && std::is_same_v<D, i32>);
    return {{L::Generic, "f64_to_i32_clamp", call_kernel<S, D, generic_f64_to_i32_clamp>, 1, false},
            {L::Avx, "f64_to_i32_clamp", call_kernel<S, D, avx_f64_to_i32_clamp>, 4, false},
            {L::Avx2, "f64_to_i32_clamp", call_kernel<S, D, avx2_f64_to_i32_clamp>, 4, false},
            {L::Avx, "f64_to_i32_check", call_kernel<S, D, avx_f64_to_i32_check>, 4, true},
            {L::Avx2, "f64_to_i32_check", call_kernel<S, D, avx2_f64_to_i32_check>, 4, true}};
  }
}

// float64 -> float32 nearest of one level, with or without the overflow check.
template <Loop Unchecked, Loop Checked>
CastResult call_f64_to_f32(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check) {
  const Loop kernel = overflow_check ? Checked : Unchecked;
  return fast_path_result<f64, f32>(source,
                                    kernel(source.bytes(), target.bytes(), std::min(source.size(), target.size())));
}

struct NarrowKernel {
  Level level;
  KernelFn<f64, f32, bool> fn;
};

inline std::vector<NarrowKernel> narrow_kernels() {
  return {{Level::Avx, call_f64_to_f32<&avx::f64_to_f32_nearest<false>, &avx::f64_to_f32_nearest<true>>},
          {Level::Avx2, call_f64_to_f32<&avx2::f64_to_f32_nearest<false>, &avx2::f64_to_f32_nearest<true>>}};
}

inline constexpr RoundingMode kKernelModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero,
                                                RoundingMode::TowardsPositive, RoundingMode::TowardsNegative};

}  // namespace tessaline::testing
