#pragma once
// Every level's fast-path kernels as the tests call them: directly, whatever the dispatcher
// would pick on this machine, with the block sizes that decide what a failing call writes. Each
// is called as one function of the run and the mode, and its stop is turned into a result as the
// dispatcher turns it.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "conversions/fast_path_tables.hpp"
#include "conversions/fast_paths.hpp"
#include "conversions/mode_constant.hpp"
#include "levels/kernels.hpp"
#include "levels_as_built.hpp"
#include "levels_under_test.hpp"

namespace tessaline::testing {

template <class S, class D, class Arg>
using KernelFn = CastResult (*)(SourceRun<S>, TargetRun<D>, Arg);

// One level's kernel of a production table for a mode (nearest-away has no instance: no fast
// path takes it).
template <class S, class D, class Kernel, Level L>
CastResult call_kernel(SourceRun<S> source, TargetRun<D> target, RoundingMode rounding) {
  const Loop kernel = with_mode_constant(rounding, [](auto mode) -> Loop {
    if constexpr (decltype(mode)::value == RoundingMode::NearestAway) {
      return nullptr;
    } else {
      return Kernel::template table<decltype(mode)::value>().at_level(L);
    }
  });
  return fast_path_result<S, D>(source, kernel(source.bytes(), target.bytes(), std::min(source.size(), target.size())));
}

// The kernels to an integer target by their tables, with what decides what a failing call writes:
// the elements per block of each level's kernel, lowest level first, from the levels' traits (the
// portable kernels are element loops, a block of one; a level without a kernel of its own finds
// the sizes of the level below, whose kernel it runs).
#define TESSALINE_TEST_BLOCK(ns, level, name, needs, f16c_ns, flags, constant) ::tessaline::ns::constant,
#define TESSALINE_TEST_KERNEL(KERNEL, TABLE, BLOCK)                                   \
  struct KERNEL {                                                                     \
    static constexpr const char* name = #KERNEL;                                      \
    static constexpr std::size_t block[] = {TESSALINE_LEVEL_LIST(TESSALINE_TEST_BLOCK, BLOCK)}; \
    template <RoundingMode::Value Mode>                                               \
    static constexpr const auto& table() {                                            \
      return TABLE<Mode>;                                                             \
    }                                                                                 \
  };
TESSALINE_TEST_KERNEL(f32_to_u8_clamp, kF32ToU8Clamp, kU8BlockF32)
TESSALINE_TEST_KERNEL(f64_to_u8_clamp, kF64ToU8Clamp, kU8BlockF64)
TESSALINE_TEST_KERNEL(f64_to_i32_clamp, kF64ToI32Clamp, kI32BlockF64)
TESSALINE_TEST_KERNEL(f64_to_i32_check, kF64ToI32Check, kI32BlockF64)
#undef TESSALINE_TEST_KERNEL
#undef TESSALINE_TEST_BLOCK

// The elements of a kernel's block at a level.
template <class Kernel>
std::size_t block_at(Level level) {
  return Kernel::block[static_cast<std::size_t>(level)];
}

// What a kernel writes of a run whose first failing element is at index: the whole blocks before
// the one that holds it (a block's failure test comes before its stores).
inline std::size_t blocks_before(std::size_t index, std::size_t block) { return index / block * block; }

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

// Each level's kernel of the table, once: a level whose entry repeats the one below it (no kernel
// of its own) or is none adds nothing.
template <class S, class D, class Kernel, std::size_t... I>
void add_int_kernels(std::vector<IntKernel<S, D>>& out, bool check, std::index_sequence<I...>) {
  Loop below = nullptr;
  const auto add = [&](auto level_index) {
    constexpr std::size_t i = decltype(level_index)::value;
    constexpr Level level = static_cast<Level>(i);
    const Loop loop = Kernel::template table<RoundingMode::NearestEven>().at_level(level);
    if (loop != nullptr && loop != below)
      out.push_back({level, Kernel::name, call_kernel<S, D, Kernel, level>, Kernel::block[i], check});
    below = loop;
  };
  (add(std::integral_constant<std::size_t, I>{}), ...);
}

template <class S, class D>
std::vector<IntKernel<S, D>> int_kernels() {
  std::vector<IntKernel<S, D>> out;
  constexpr auto levels = std::make_index_sequence<kLevelCount>{};
  if constexpr (std::is_same_v<S, f32> && std::is_same_v<D, u8>) {
    add_int_kernels<S, D, f32_to_u8_clamp>(out, false, levels);
  } else if constexpr (std::is_same_v<S, f64> && std::is_same_v<D, u8>) {
    add_int_kernels<S, D, f64_to_u8_clamp>(out, false, levels);
  } else {
    static_assert(std::is_same_v<S, f64> && std::is_same_v<D, i32>);
    add_int_kernels<S, D, f64_to_i32_clamp>(out, false, levels);
    add_int_kernels<S, D, f64_to_i32_check>(out, true, levels);
  }
  return out;
}

// float64 -> float32 nearest of one level, with or without the overflow check.
template <Level L>
CastResult call_f64_to_f32(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check) {
  const Loop kernel = (overflow_check ? kF64ToF32Nearest<true> : kF64ToF32Nearest<false>).at_level(L);
  return fast_path_result<f64, f32>(source,
                                    kernel(source.bytes(), target.bytes(), std::min(source.size(), target.size())));
}

struct NarrowKernel {
  Level level;
  KernelFn<f64, f32, bool> fn;
};

template <std::size_t... I>
std::vector<NarrowKernel> narrow_kernels_of(std::index_sequence<I...>) {
  std::vector<NarrowKernel> out;
  Loop below = nullptr;
  const auto add = [&](auto level_index) {
    constexpr Level level = static_cast<Level>(decltype(level_index)::value);
    const Loop loop = kF64ToF32Nearest<false>.at_level(level);
    if (loop != nullptr && loop != below) out.push_back({level, call_f64_to_f32<level>});
    below = loop;
  };
  (add(std::integral_constant<std::size_t, I>{}), ...);
  return out;
}

inline std::vector<NarrowKernel> narrow_kernels() { return narrow_kernels_of(std::make_index_sequence<kLevelCount>{}); }

inline constexpr RoundingMode kKernelModes[] = {RoundingMode::NearestEven, RoundingMode::TowardsZero,
                                                RoundingMode::TowardsPositive, RoundingMode::TowardsNegative};

}  // namespace tessaline::testing
