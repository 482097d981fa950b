#pragma once
// What the x86-64-v3 level sets apart from the other levels: the constants of the bodies that
// several levels compile, and its hooks into them (levels/level_unit.hpp). Only constants, no
// code.
#include <cstddef>

namespace tessaline::avx2 {

// The fast paths' uint8 kernels take sixteen elements per block: two float32 or four float64
// registers packed into one 16-byte store.
inline constexpr std::size_t kU8BlockF32 = 16;
inline constexpr std::size_t kU8BlockF64 = 16;

struct LevelTraits {
  // float_to_int_loops.hpp: the targets of up to 32 bits take register_blocks, written out with
  // intrinsics (float_to_int_registers.hpp); the 64-bit ones the vectorised general loop.
  template <class S, class D>
  static constexpr bool kHasRegisterBlocks = sizeof(D) <= 4;
  // int_to_int_loops.hpp: 32- and 64-bit sources to 8- and 16-bit targets with a short map take
  // narrow_mapped_blocks, and 64-bit sources to those targets under clamp take clamp_blocks, both
  // written out (avx2/int_to_int.cpp).
  template <class S, class D>
  static constexpr bool kHasNarrowMappedBlocks = (sizeof(S) == 4 || sizeof(S) == 8) && sizeof(D) <= 2;
  template <class S, class D>
  static constexpr bool kHasClampBlocks = sizeof(S) == 8 && sizeof(D) <= 2;
};

}  // namespace tessaline::avx2
