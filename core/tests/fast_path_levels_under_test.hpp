#pragma once
// Every level's fast-path kernels as the tests call them: directly, whatever the dispatcher
// would pick on this machine, with the block sizes that decide what a failing call writes.
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "fast_path_levels.hpp"
#include "levels.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline::testing {

template <class S, class D, class Arg>
using KernelFn = CastResult (*)(SourceRun<S>, TargetRun<D>, Arg);

inline const char* level_text(Level level) {
  return level == Level::Avx2 ? "avx2" : level == Level::Avx ? "avx" : "generic";
}

inline bool level_runs_here(Level level) {
  const CpuFeatures f = cpu_features();
  return level == Level::Avx2 ? f.x86_64_v3() : level == Level::Avx ? f.avx : true;
}

// The level the dispatchers should pick on this machine, from the feature record itself.
inline Level machine_level() {
  const CpuFeatures f = cpu_features();
  return f.x86_64_v3() ? Level::Avx2 : f.avx ? Level::Avx : Level::Generic;
}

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

  std::string label() const { return std::string(level_text(level)) + "::" + name; }
};

template <class S, class D>
std::vector<IntKernel<S, D>> int_kernels() {
  using L = Level;
  if constexpr (std::is_same_v<S, f32> && std::is_same_v<D, u8>) {
    return {{L::Generic, "f32_to_u8_clamp", generic::f32_to_u8_clamp, 1, false},
            {L::Avx, "f32_to_u8_clamp", avx::f32_to_u8_clamp, 8, false},
            {L::Avx2, "f32_to_u8_clamp", avx2::f32_to_u8_clamp, 16, false}};
  } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, u8>) {
    return {{L::Generic, "f64_to_u8_clamp", generic::f64_to_u8_clamp, 1, false},
            {L::Avx, "f64_to_u8_clamp", avx::f64_to_u8_clamp, 4, false},
            {L::Avx2, "f64_to_u8_clamp", avx2::f64_to_u8_clamp, 16, false}};
  } else {
    static_assert(std::is_same_v<S, f64> && std::is_same_v<D, i32>);
    return {{L::Generic, "f64_to_i32_clamp", generic::f64_to_i32_clamp, 1, false},
            {L::Avx, "f64_to_i32_clamp", avx::f64_to_i32_clamp, 4, false},
            {L::Avx2, "f64_to_i32_clamp", avx2::f64_to_i32_clamp, 4, false},
            {L::Avx, "f64_to_i32_check", avx::f64_to_i32_check, 4, true},
            {L::Avx2, "f64_to_i32_check", avx2::f64_to_i32_check, 4, true}};
  }
}

struct NarrowKernel {
  Level level;
  KernelFn<f64, f32, bool> fn;
};

inline std::vector<NarrowKernel> narrow_kernels() {
  return {{Level::Avx, avx::f64_to_f32_nearest}, {Level::Avx2, avx2::f64_to_f32_nearest}};
}

inline constexpr RoundingMode kKernelModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero,
                                                RoundingMode::TowardsPositive, RoundingMode::TowardsNegative};

}  // namespace tessaline::testing
