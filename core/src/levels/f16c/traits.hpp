#pragma once
// What the float16 sources' float-to-integer loops at x86-64-v3 (namespace f16c::v3, compiled
// with the x86-64-v3 features and F16C) set apart: the hooks of that level, whose blocks they
// share once a block is widened. Only constants, no code.
#include "levels/avx2/traits.hpp"

namespace tessaline::f16c::v3 {

using LevelTraits = avx2::LevelTraits;

}  // namespace tessaline::f16c::v3
