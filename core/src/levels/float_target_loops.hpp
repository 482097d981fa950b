// The block loops of the floating targets: integers to float32 and float64, and float64 to float32,
// without a map under the modes other than nearest-even and with a short map under every mode:
// their entry points and instantiation lists. Deliberately without #pragma once: each level's unit
// includes it inside its own namespace (see level_unit.hpp), beside the level's blocks, which
// define float_target_loop::blocks: the scalar forms at the portable level, the registers at
// x86-64-v3 (the unit's list of bodies in core/CMakeLists.txt says which).
//
// Each element is rounded to nearest by the hardware (under the default rounding direction the
// engine's entry puts in place) and then takes at most the one step the element rule takes
// (rules/step_from_nearest.hpp), decided by exact compares and done as an integer add on the bit
// pattern. An integer is split into two halves that the arithmetic holds exactly (binary64 for the
// 64-bit sources, binary32 for the 32-bit ones); their sum is its nearest value and the error of
// that sum is exact too, so the element is known exactly without wider arithmetic. The scalar forms
// (float_target_lanes.hpp) serve the portable level; at x86-64-v3 the block forms
// (avx2/float_target_registers.hpp) do the same with intrinsics. With a map, the entries' target
// bits replace the lanes whose element matches, the first matching entry winning. Only a block
// whose every element converts plainly is stored: a block holding a finite float64 that becomes an
// infinity under Check, and that the map does not take, is left to the element rule, which
// reports it.

#if !defined(TESSALINE_FLOAT_TARGET_LOOPS)
#define TESSALINE_FLOAT_TARGET_LOOPS

#include "levels/level_prelude.hpp"

namespace float_target_loop {

// Whole blocks of S to D under Mode and Rule, with a map of Entries entries (0: none): the
// level's own, defined by the blocks the unit compiles beside this body.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>* map);

}  // namespace float_target_loop

template <class S, class D, RoundingMode::Value Mode>
LoopEnd int_to_float_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<S, D, Mode, RangeRule::Clamp, 0>(source, target, n, nullptr);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <class S, class D, RoundingMode::Value Mode, std::size_t Entries>
LoopEnd int_to_float_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<S, D, Mode, RangeRule::Clamp, Entries>(source, target, n, &map);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <RoundingMode::Value Mode, RangeRule Rule>
LoopEnd f64_to_f32_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<f64, f32, Mode, Rule, 0>(source, target, n, nullptr);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<f64, f32>& map) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<f64, f32, Mode, Rule, Entries>(source, target, n, &map);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

// The units' instantiation lists (inside their namespace): the empty-map loops under the four
// modes other than nearest-even, the mapped ones under every mode but, for float64 -> float32,
// nearest-even (which has its own, f64_to_f32_nearest_mapped_loops.hpp); float64 -> float32
// under Check and Clamp, the rules of a floating target. The mode and rule lists are those of
// tessaline/modes.hpp and rules/target_range.hpp.
#define TESSALINE_INT_TO_FLOAT_MODE(S, D, MODE) \
  template LoopEnd int_to_float_blocks<S, D, RoundingMode::MODE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_INT_TO_FLOAT_MAPPED_MODE(S, D, MODE)                                                         \
  template LoopEnd int_to_float_mapped<S, D, RoundingMode::MODE, 1>(const std::byte*, std::byte*, std::size_t, \
                                                                    const BlockMapOf<S, D>&);                  \
  template LoopEnd int_to_float_mapped<S, D, RoundingMode::MODE, kBlockMapEntries>(                            \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<S, D>&);
#define TESSALINE_INT_TO_FLOAT_INSTANCES(S, D)                       \
  TESSALINE_DIRECTED_MODES(TESSALINE_INT_TO_FLOAT_MODE, S, D)        \
  TESSALINE_DIRECTED_MODES(TESSALINE_INT_TO_FLOAT_MAPPED_MODE, S, D) \
  TESSALINE_INT_TO_FLOAT_MAPPED_MODE(S, D, NearestEven)
#define TESSALINE_F64_TO_F32_MODE(RULE, MODE)                                                                         \
  template LoopEnd f64_to_f32_blocks<RoundingMode::MODE, RangeRule::RULE>(const std::byte*, std::byte*, std::size_t); \
  template LoopEnd f64_to_f32_mapped<RoundingMode::MODE, RangeRule::RULE, 1>(                                         \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<f64, f32>&);                                        \
  template LoopEnd f64_to_f32_mapped<RoundingMode::MODE, RangeRule::RULE, kBlockMapEntries>(                          \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<f64, f32>&);
#define TESSALINE_F64_TO_F32_RULE(RULE) TESSALINE_DIRECTED_MODES(TESSALINE_F64_TO_F32_MODE, RULE)
#define TESSALINE_F64_TO_F32_INSTANCES TESSALINE_FLOAT_TARGET_RANGE_RULES(TESSALINE_F64_TO_F32_RULE)
// The integer pairs into float16 are left to the element rule.
#define TESSALINE_UNLESS_TO_FLOAT16_f16(...)
#define TESSALINE_UNLESS_TO_FLOAT16_f32(...) __VA_ARGS__
#define TESSALINE_UNLESS_TO_FLOAT16_f64(...) __VA_ARGS__
// Every loop of the unit that compiles the floating targets' blocks at a level.
#define TESSALINE_FLOAT_TARGET_PAIR(S, D) TESSALINE_UNLESS_TO_FLOAT16_##D(TESSALINE_INT_TO_FLOAT_INSTANCES(S, D))
#define TESSALINE_FLOAT_TARGET_UNIT_INSTANCES              \
  TESSALINE_PAIRS(IF, Engine, TESSALINE_FLOAT_TARGET_PAIR) \
  TESSALINE_F64_TO_F32_INSTANCES

#endif  // TESSALINE_FLOAT_TARGET_LOOPS
