// float64 -> float32 to nearest with a short scalar map, at one level. Compiled once per level
// (tessaline_level_unit, see levels/level_unit.hpp).
#include "levels/level_unit.hpp"

namespace tessaline::TESSALINE_LEVEL_NS {

#include "levels/f64_to_f32_nearest_mapped_loops.hpp"

TESSALINE_FLOAT_TARGET_RANGE_RULES(TESSALINE_F64_TO_F32_NEAREST_MAPPED_INSTANCES)

}  // namespace tessaline::TESSALINE_LEVEL_NS
