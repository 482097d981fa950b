// The fast-path kernels at the AVX level. The uint8 kernels take one register per block: eight
// float32 or four float64 elements.
#include "levels/level_unit.hpp"

namespace tessaline::avx {

#include "levels/rounding.hpp"
#include "levels/upper_state.hpp"

inline constexpr std::size_t kU8BlockF32 = 8;
inline constexpr std::size_t kU8BlockF64 = 4;

#include "levels/fast_path_loops.hpp"

TESSALINE_FAST_PATH_INSTANCES(f32_to_u8_clamp)
TESSALINE_FAST_PATH_INSTANCES(f64_to_u8_clamp)
TESSALINE_FAST_PATH_INSTANCES(f64_to_i32_clamp)
TESSALINE_FAST_PATH_INSTANCES(f64_to_i32_check)
template LoopEnd f64_to_f32_nearest<false>(const std::byte*, std::byte*, std::size_t);
template LoopEnd f64_to_f32_nearest<true>(const std::byte*, std::byte*, std::size_t);

}  // namespace tessaline::avx
