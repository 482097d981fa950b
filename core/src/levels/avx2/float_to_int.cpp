// The x86-64-v3 float-to-integer block loops of the float32 and float64 sources, for every mode
// and rule: the targets of up to 32 bits written out with intrinsics (float_to_int_registers.hpp),
// the 64-bit ones by the vectorised general loop. (The float16 sources' loops at this level widen
// by F16C: levels/f16c/float_to_int.cpp.)
#define TESSALINE_LEVEL_NS avx2
#define TESSALINE_LEVEL_TRAITS "levels/avx2/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"

namespace {

#include "levels/avx2/float_to_int_registers.hpp"

}  // namespace

#include "levels/float_to_int_loops.hpp"

#define TESSALINE_INSTANTIATE(S, D) TESSALINE_UNLESS_FLOAT16_##S(TESSALINE_FLOAT_TO_INT_INSTANCES(S, D))
TESSALINE_PAIRS(FI, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline::avx2
