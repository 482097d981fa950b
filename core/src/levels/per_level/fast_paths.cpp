// The fast-path kernels at one vector level, every five of them; the uint8 kernels' block sizes
// are the level's traits. Compiled once per level (tessaline_level_unit, see
// levels/level_unit.hpp). (The portable level has its three clamp kernels in
// generic/fast_paths.cpp.)
#include "levels/level_unit.hpp"
#include TESSALINE_LEVEL_TRAITS

namespace tessaline::TESSALINE_LEVEL_NS {

#include "levels/fast_path_loops.hpp"

TESSALINE_VECTOR_FAST_PATH_INSTANCES

}  // namespace tessaline::TESSALINE_LEVEL_NS
