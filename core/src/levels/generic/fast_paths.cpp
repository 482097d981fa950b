// The portable kernels of the fast paths: the three clamp kernels as element loops, for
// processors without AVX. (The range-checked and float64 -> float32 paths have no portable
// kernel; without AVX those runs take the element rule.)
#include "levels/level_unit.hpp"

namespace tessaline::generic {

#include "rules/rounding.hpp"
#include "levels/level_prelude.hpp"
#include "levels/fast_path_loops.hpp"

TESSALINE_FAST_PATH_INSTANCES(f32_to_u8_clamp)
TESSALINE_FAST_PATH_INSTANCES(f64_to_u8_clamp)
TESSALINE_FAST_PATH_INSTANCES(f64_to_i32_clamp)

}  // namespace tessaline::generic
