// The x86-64-v3 integer-to-integer loops, for every engine pair, and the direct widenings, for
// every direct pair (the identities never call theirs: they are one memmove). 256-bit integer
// min, max and compares make clamping and range tests cheap, where SSE2 has no 32-bit min or max
// and no 64-bit compare, and the packed conversions widen 256 bits at a time.
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"
#include "levels/map_blend.hpp"
#include "levels/int_to_int_loops.hpp"
#include "levels/direct_loops.hpp"

TESSALINE_PAIRS(II, Engine, TESSALINE_INT_TO_INT_INSTANCES)
TESSALINE_PAIRS(Any, Direct, TESSALINE_DIRECT_INSTANCES)

}  // namespace tessaline::avx2
