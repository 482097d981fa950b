// The float16 empty-map loops, compiled once per instruction level. Deliberately without
// include guard: each level's unit includes it once with TESSALINE_KERNEL_LEVEL set to its own
// namespace. A unit compiled with F16C (the x86-64-v3 one) converts blocks of eight with one
// instruction and the rest with the scalar F16C forms; any other unit uses the software bodies,
// which give the same bits.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "float16_levels.hpp"
#include "tessaline/float16.hpp"

#if defined(__F16C__)
#include <immintrin.h>

#include "float16_f16c.hpp"
#endif

#ifndef TESSALINE_KERNEL_LEVEL
#error "define TESSALINE_KERNEL_LEVEL to the namespace of the instruction level"
#endif

namespace tessaline::TESSALINE_KERNEL_LEVEL {
namespace {

constexpr std::size_t kBlock = 8;  // one F16C instruction's worth

#if defined(__F16C__)
inline float widen(float16 h) { return f16c::widen(h); }
inline float16 narrow(float f) { return f16c::narrow(f); }
#else
inline float widen(float16 h) { return f16_to_f32_soft(h); }
inline float16 narrow(float f) { return f32_to_f16_soft(f); }
#endif

template <class T>
T load(const std::byte* p, std::size_t i) {
  T v;
  std::memcpy(&v, p + i * sizeof(T), sizeof(T));
  return v;
}

template <class T>
void store(std::byte* p, std::size_t i, T v) {
  std::memcpy(p + i * sizeof(T), &v, sizeof(T));
}

// A finite float32 whose nearest float16 is an infinity: a magnitude from 65520 up to, not
// including, the infinity's bit pattern.
constexpr std::uint32_t kOverflowFrom = 0x477ff000u;
constexpr std::uint32_t kInfinityBits = 0x7f800000u;

}  // namespace

void f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t i = 0;
#if defined(__F16C__)
  for (; i + kBlock <= n; i += kBlock) {
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 2));
    _mm256_storeu_ps(reinterpret_cast<float*>(target + i * 4), _mm256_cvtph_ps(h));
  }
#endif
  for (; i < n; ++i) store(target, i, widen(load<float16>(source, i)));
}

void f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t i = 0;
#if defined(__F16C__)
  for (; i + kBlock <= n; i += kBlock) {
    const __m256 f = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 2)));
    double* out = reinterpret_cast<double*>(target + i * 8);
    _mm256_storeu_pd(out, _mm256_cvtps_pd(_mm256_castps256_ps128(f)));
    _mm256_storeu_pd(out + 4, _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1)));
  }
#endif
  for (; i < n; ++i) store(target, i, static_cast<double>(widen(load<float16>(source, i))));
}

void f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t i = 0;
#if defined(__F16C__)
  for (; i + kBlock <= n; i += kBlock) {
    const __m256 f = _mm256_loadu_ps(reinterpret_cast<const float*>(source + i * 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 2), _mm256_cvtps_ph(f, _MM_FROUND_TO_NEAREST_INT));
  }
#endif
  for (; i < n; ++i) store(target, i, narrow(load<float>(source, i)));
}

std::size_t f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t i = 0;
#if defined(__F16C__)
  const __m256 magnitude_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 overflow_from = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kOverflowFrom)));
  const __m256 infinity = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kInfinityBits)));
  for (; i + kBlock <= n; i += kBlock) {
    const __m256 f = _mm256_loadu_ps(reinterpret_cast<const float*>(source + i * 4));
    const __m256 m = _mm256_and_ps(f, magnitude_mask);
    // Ordered compares: a NaN is neither, so it never counts as an overflow.
    const __m256 overflows = _mm256_and_ps(_mm256_cmp_ps(m, overflow_from, _CMP_GE_OQ), _mm256_cmp_ps(m, infinity, _CMP_LT_OQ));
    if (_mm256_movemask_ps(overflows) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * 2), _mm256_cvtps_ph(f, _MM_FROUND_TO_NEAREST_INT));
  }
#else
  for (; i + kBlock <= n; i += kBlock) {
    std::uint32_t bits[kBlock];
    std::memcpy(bits, source + i * 4, sizeof bits);
    std::uint32_t overflows = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      const std::uint32_t m = bits[j] & 0x7fffffffu;
      overflows |= static_cast<std::uint32_t>(m >= kOverflowFrom) & static_cast<std::uint32_t>(m < kInfinityBits);
    }
    if (overflows != 0) break;
    for (std::size_t j = 0; j < kBlock; ++j) store(target, i + j, narrow(load<float>(source, i + j)));
  }
#endif
  return i;
}

}  // namespace tessaline::TESSALINE_KERNEL_LEVEL
