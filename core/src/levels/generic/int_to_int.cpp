// The portable integer-to-integer loops, for every engine pair, and the direct widenings, for
// every direct pair (the identities never call theirs: they are one memmove).
#include "levels/level_unit.hpp"

namespace tessaline::generic {

#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"

namespace {

// No mapped loop of its own for 32-bit sources to narrow targets: the general one serves.
template <class S, class D>
inline constexpr bool kHasNarrowMappedBlocks = false;
// Nor a clamp loop of its own for 64-bit sources.
template <class S, class D>
inline constexpr bool kHasClampBlocks = false;

}  // namespace

#include "levels/int_to_int_loops.hpp"
#include "levels/direct_loops.hpp"

TESSALINE_PAIRS(II, Engine, TESSALINE_INT_TO_INT_INSTANCES)
TESSALINE_PAIRS(Any, Direct, TESSALINE_DIRECT_INSTANCES)

}  // namespace tessaline::generic
