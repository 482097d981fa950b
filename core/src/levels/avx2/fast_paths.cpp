// The fast-path kernels at the x86-64-v3 level. The uint8 kernels take sixteen elements per
// block, two float32 or four float64 registers packed into one 16-byte store.
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/rounding.hpp"
#include "levels/level_prelude.hpp"

inline constexpr std::size_t kU8BlockF32 = 16;
inline constexpr std::size_t kU8BlockF64 = 16;

#include "levels/fast_path_loops.hpp"

TESSALINE_VECTOR_FAST_PATH_INSTANCES

}  // namespace tessaline::avx2
