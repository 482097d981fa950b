#pragma once
// What the AVX level sets apart from the other levels: the constants of the bodies that several
// levels compile (levels/level_unit.hpp). Only constants, no code.
#include <cstddef>

// The hooks of the level below, which this level keeps: no loops of its own written out for the
// bodies' pairs (its namespace nominates generic's, kernels.hpp).
#include "levels/generic/traits.hpp"

namespace tessaline::avx {

// The fast paths' uint8 kernels take one register per block: eight float32 or four float64
// elements.
inline constexpr std::size_t kU8BlockF32 = 8;
inline constexpr std::size_t kU8BlockF64 = 4;
// The float64 -> int32 kernels take one register of four float64 per block (fast_path_kernels.hpp),
// x86-64-v3's as well.
inline constexpr std::size_t kI32BlockF64 = 4;

}  // namespace tessaline::avx
