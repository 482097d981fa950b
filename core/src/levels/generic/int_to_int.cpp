// The portable integer-to-integer loops, for every engine pair, and the direct widenings, for
// every direct pair (the identities never call theirs: they are one memmove).
#include "levels/level_unit.hpp"
#include "levels/generic/traits.hpp"

namespace tessaline::generic {

#include "levels/level_prelude.hpp"
#include "levels/int_to_int_loops.hpp"
#include "levels/direct_loops.hpp"

TESSALINE_PAIRS(II, Engine, TESSALINE_INT_TO_INT_INSTANCES)
TESSALINE_PAIRS(Any, Direct, TESSALINE_DIRECT_INSTANCES)

}  // namespace tessaline::generic
