// The portable float-to-integer block loops, for every float-to-integer pair, mode and rule.
// float16 is widened in software.
#include "float16/float16_soft.hpp"
#define TESSALINE_LEVEL_NS generic
#define TESSALINE_LEVEL_TRAITS "levels/generic/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/generic/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::generic {

#include "levels/level_prelude.hpp"

namespace {

template <class S>
inline void widen_float16_block(const std::byte* source, float* target) {
  for (std::size_t j = 0; j < kFloatIntBlock; ++j) {
    float16 h;
    __builtin_memcpy(&h, source + j * sizeof(float16), sizeof h);
    target[j] = f16_to_f32_soft(h);
  }
}

}  // namespace

#include "levels/float_to_int_loops.hpp"

TESSALINE_PAIRS(FI, Engine, TESSALINE_FLOAT_TO_INT_INSTANCES)

}  // namespace tessaline::generic
