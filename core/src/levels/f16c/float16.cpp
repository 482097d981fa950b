// The float16 conversions by F16C, eight elements per instruction; the scalar forms for the rest
// and for the element loops. Compiled with AVX and F16C only, so they run at the AVX level too;
// nothing here runs unless cpu_has_f16c() is true. The rounding is given in each instruction,
// so MXCSR's rounding field plays no part.
#include "rules/float16_overflow.hpp"
#define TESSALINE_LEVEL_NS f16c
#define TESSALINE_LEVEL_TRAITS "levels/f16c/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/f16c/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::f16c {

#include "levels/level_prelude.hpp"

namespace {

inline float widen_one(float16 h) { return _cvtsh_ss(h.bits); }
inline float16 narrow_one(float f) { return {static_cast<std::uint16_t>(_cvtss_sh(f, _MM_FROUND_TO_NEAREST_INT))}; }

constexpr std::size_t kBlock = 8;  // one instruction's worth

}  // namespace

float widen(float16 h) {
  const UpperStateGuard upper_state;
  return widen_one(h);
}

float16 narrow(float f) {
  const UpperStateGuard upper_state;
  return narrow_one(f);
}

LoopEnd f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 2));
    _mm256_storeu_ps(reinterpret_cast<float*>(target + i * 4), _mm256_cvtph_ps(h));
  }
  for (; i < n; ++i) store_element(target, i, widen_one(load_element<float16>(source, i)));
  return {n, LoopStop::Done};
}

LoopEnd f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const __m256 f = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 2)));
    double* out = reinterpret_cast<double*>(target + i * 8);
    _mm256_storeu_pd(out, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
    _mm256_storeu_pd(out + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
  }
  for (; i < n; ++i) store_element(target, i, static_cast<double>(widen_one(load_element<float16>(source, i))));
  return {n, LoopStop::Done};
}

LoopEnd f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const __m256 f = _mm256_loadu_ps(reinterpret_cast<const float*>(source + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 2), _mm256_cvtps_ph(f, _MM_FROUND_TO_NEAREST_INT));
  }
  for (; i < n; ++i) store_element(target, i, narrow_one(load_element<float>(source, i)));
  return {n, LoopStop::Done};
}

LoopEnd f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 overflow_from = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kFloat16OverflowFrom)));
  const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kFloat32InfinityBits)));
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    const __m256 f = _mm256_loadu_ps(reinterpret_cast<const float*>(source + i * 4));
    const __m256 m = _mm256_and_ps(f, magnitude_mask);
    // Ordered compares: a NaN is neither, so it never counts as an overflow.
    const __m256 overflows =
        _mm256_and_ps(_mm256_cmp_ps(m, overflow_from, _CMP_GE_OQ), _mm256_cmp_ps(m, infinity, _CMP_LT_OQ));
    if (_mm256_movemask_ps(overflows) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 2), _mm256_cvtps_ph(f, _MM_FROUND_TO_NEAREST_INT));
  }
  return {i, i == n ? LoopStop::Done : LoopStop::Left};
}

}  // namespace tessaline::f16c
