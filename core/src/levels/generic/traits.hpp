#pragma once
// What the portable level sets apart from the other levels: its hooks into the loop bodies that
// several levels compile (levels/level_unit.hpp). Only constants, no code.
#include <cstddef>

namespace tessaline::generic {

// The fast paths' portable kernels are element loops: each element is converted, or fails, on its
// own, a block of one. A level above without a kernel of its own runs these, and its name finds
// these sizes through its using-directive, as its table finds the kernels.
inline constexpr std::size_t kU8BlockF32 = 1;
inline constexpr std::size_t kU8BlockF64 = 1;
inline constexpr std::size_t kI32BlockF64 = 1;

struct LevelTraits {
  // No loops written out with intrinsics here: the general loops of float_to_int_loops.hpp and
  // int_to_int_loops.hpp serve every pair.
  template <class S, class D>
  static constexpr bool kHasRegisterBlocks = false;
  template <class S, class D>
  static constexpr bool kHasNarrowMappedBlocks = false;
  template <class S, class D>
  static constexpr bool kHasClampBlocks = false;
};

}  // namespace tessaline::generic
