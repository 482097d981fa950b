// The fast-path kernels at the AVX level. The uint8 kernels take one register per block: eight
// float32 or four float64 elements.
#include "levels/level_unit.hpp"

namespace tessaline::avx {

#include "levels/rounding.hpp"
#include "levels/level_prelude.hpp"

inline constexpr std::size_t kU8BlockF32 = 8;
inline constexpr std::size_t kU8BlockF64 = 4;

#include "levels/fast_path_loops.hpp"

TESSALINE_VECTOR_FAST_PATH_INSTANCES

}  // namespace tessaline::avx
