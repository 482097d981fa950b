#pragma once
// What the x86-64-v3 level's units compiled from levels/per_level/ set apart from the other
// levels.
#include <cstddef>

namespace tessaline::avx2 {

// The fast paths' uint8 kernels take sixteen elements per block: two float32 or four float64
// registers packed into one 16-byte store.
inline constexpr std::size_t kU8BlockF32 = 16;
inline constexpr std::size_t kU8BlockF64 = 16;

}  // namespace tessaline::avx2
