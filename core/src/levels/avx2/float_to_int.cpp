// The x86-64-v3 float-to-integer block loops of the float32 and float64 sources, for every mode
// and rule; float32 to 8- and 16-bit targets under Clamp is written out with intrinsics. (The
// float16 sources' loops at this level widen by F16C: levels/f16c/float_to_int.cpp.)
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/rounding.hpp"
#include "levels/level_prelude.hpp"

namespace {

// float32 to an 8- or 16-bit target under Clamp at x86-64-v3, written out: left to itself the
// vectoriser moves the clamp past the conversion and pays for it in blends of narrowed masks.
// Round, clamp into D in binary32 (max then min: a NaN becomes min D, and the block's NaN test
// sends such a block to the element code), convert (exact), narrow by saturating packs (exact,
// the values are in D), store whole registers.
template <class D, RoundingMode::Value Mode>
inline constexpr bool kHasClampF32Blocks = sizeof(D) <= 2;

template <class D, RoundingMode::Value Mode>
std::size_t clamp_f32_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t start = 0;
  using R = TargetRange<D, float>;
  const __m256 lo = _mm256_set1_ps(R::lo);
  const __m256 hi = _mm256_set1_ps(R::hi);
  for (; start + kFloatIntBlock <= n; start += kFloatIntBlock) {
    const float* in = reinterpret_cast<const float*>(source + start * sizeof(float));
    __m256i v[4];
    int nan = 0;
    for (int k = 0; k < 4; ++k) {
      const __m256 r = round_block<Mode>(_mm256_loadu_ps(in + 8 * k));
      nan |= _mm256_movemask_ps(_mm256_cmp_ps(r, r, _CMP_UNORD_Q));
      v[k] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(r, lo), hi));
    }
    if (nan != 0) break;
    // Packs work within 128-bit lanes; the permutes put the elements back in order.
    __m256i a, b;
    if constexpr (std::is_signed_v<D>) {
      a = _mm256_packs_epi32(v[0], v[1]);
      b = _mm256_packs_epi32(v[2], v[3]);
    } else {
      a = _mm256_packus_epi32(v[0], v[1]);
      b = _mm256_packus_epi32(v[2], v[3]);
    }
    a = _mm256_permute4x64_epi64(a, 0xD8);
    b = _mm256_permute4x64_epi64(b, 0xD8);
    std::byte* out = target + start * sizeof(D);
    if constexpr (sizeof(D) == 2) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
    } else {
      __m256i c = std::is_signed_v<D> ? _mm256_packs_epi16(a, b) : _mm256_packus_epi16(a, b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(c, 0xD8));
    }
  }
  return start;
}

}  // namespace

#include "levels/float_to_int_loops.hpp"

#define TESSALINE_INSTANTIATE(S, D) TESSALINE_UNLESS_FLOAT16_##S(TESSALINE_FLOAT_TO_INT_INSTANCES(S, D))
TESSALINE_PAIRS(FI, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline::avx2
