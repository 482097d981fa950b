#pragma once
// What the portable level sets apart from the other levels: its hooks into the loop bodies that
// several levels compile (levels/level_unit.hpp). Only constants, no code.
namespace tessaline::generic {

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
