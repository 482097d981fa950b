// The block loops of the floating targets at one level: the integer pairs into float32 and
// float64 and float64 -> float32, without a map under the modes other than nearest-even and with a
// short map. Compiled once per level (tessaline_level_unit, see levels/level_unit.hpp).
#include "levels/level_unit.hpp"

namespace tessaline::TESSALINE_LEVEL_NS {

#include "levels/float_target_loops.hpp"

#define TESSALINE_INSTANTIATE(S, D) TESSALINE_UNLESS_TO_FLOAT16_##D(TESSALINE_INT_TO_FLOAT_INSTANCES(S, D))
TESSALINE_PAIRS(IF, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE
TESSALINE_F64_TO_F32_INSTANCES

}  // namespace tessaline::TESSALINE_LEVEL_NS
