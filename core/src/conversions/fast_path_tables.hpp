#pragma once
// Every level's fast-path kernels, as the dispatchers (fast_paths.cpp) pick them: none below the
// first level that has one (the range-checked and float64 -> float32 paths below AVX).
#include "levels/kernels.hpp"
#include "levels/levels.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

template <RoundingMode::Value Mode>
inline constexpr LevelTable kF32ToU8Clamp = TESSALINE_LEVEL_TABLE(f32_to_u8_clamp<Mode>);
template <RoundingMode::Value Mode>
inline constexpr LevelTable kF64ToU8Clamp = TESSALINE_LEVEL_TABLE(f64_to_u8_clamp<Mode>);
template <RoundingMode::Value Mode>
inline constexpr LevelTable kF64ToI32Clamp = TESSALINE_LEVEL_TABLE(f64_to_i32_clamp<Mode>);
template <RoundingMode::Value Mode>
inline constexpr LevelTable kF64ToI32Check = TESSALINE_LEVEL_TABLE(f64_to_i32_check<Mode>);
template <bool Check>
inline constexpr LevelTable kF64ToF32Nearest = TESSALINE_LEVEL_TABLE(f64_to_f32_nearest<Check>);

}  // namespace tessaline
