// The float-to-integer block loops of the float16 sources at the x86-64-v3 level, for every mode
// and rule: a block is widened by F16C, eight elements per instruction, then rounded and
// converted as at x86-64-v3. Compiled with the x86-64-v3 features and F16C; these loops run only
// where the processor has both. A namespace of their own, apart from the f16c units compiled for
// AVX alone, so that no inline helper compiled here can stand in for one of theirs.
#define TESSALINE_LEVEL_NS f16c::v3
#define TESSALINE_LEVEL_TRAITS "levels/f16c/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::f16c::v3 {

#include "levels/level_prelude.hpp"

namespace {

template <class S>
inline void widen_float16_block(const std::byte* source, float* target) {
  for (std::size_t j = 0; j < kFloatIntBlock; j += 8)
    _mm256_storeu_ps(target + j, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + j * 2))));
}

// The targets of up to 32 bits: eight elements widened per load, in registers throughout.
#include "levels/avx2/float_to_int_registers.hpp"

}  // namespace

#include "levels/float_to_int_loops.hpp"

#define TESSALINE_INSTANTIATE(S, D) TESSALINE_ONLY_FLOAT16_##S(TESSALINE_FLOAT_TO_INT_INSTANCES(S, D))
TESSALINE_PAIRS(FI, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline::f16c::v3
