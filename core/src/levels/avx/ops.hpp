// The AVX level's vocabulary: the operations it shares with x86-64-v3 (avx/common_ops.hpp), and
// those it spells with AVX alone, which has no cross-lane permute of 32-bit lanes. The f16c units,
// compiled with AVX and F16C alone, take it too (f16c/ops.hpp). Deliberately without #pragma
// once: each unit includes it inside its own level's namespace (see level_unit.hpp).
#if !defined(TESSALINE_AVX_OPS)
#define TESSALINE_AVX_OPS

#include "levels/avx/common_ops.hpp"

// Four 64-bit lanes' low halves as four 32-bit lanes, in order (AVX has no cross-lane permute of
// 32-bit lanes: the upper 128 bits are extracted and shuffled with the lower).
inline __m128i low_halves(__m256i v) {
  return pair_low_halves(_mm256_castsi256_si128(v), _mm256_extractf128_si256(v, 1));
}
inline __m128 low_halves(__m256d v) { return _mm_castsi128_ps(low_halves(_mm256_castpd_si256(v))); }

#endif  // TESSALINE_AVX_OPS
