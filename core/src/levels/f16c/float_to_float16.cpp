// float32, float64 and the integers to float16 by F16C under every mode the conversion
// instruction has, and nearest-away from its truncation. Compiled with AVX and F16C only, so
// these loops serve the AVX level too; nothing here runs unless cpu_has_f16c() is true. Every
// rounding is given in the instruction, so MXCSR's rounding field plays no part but in the
// nearest binary64 -> binary32 conversion, which the engine's entry puts under the default
// direction.
#define TESSALINE_LEVEL_NS f16c
#define TESSALINE_LEVEL_TRAITS "levels/f16c/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/f16c/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::f16c {

#include "rules/rounding.hpp"
#include "levels/level_prelude.hpp"

namespace {

constexpr std::size_t kBlock = 8;  // one instruction's worth
constexpr std::size_t kSteps = kFloatTargetBlock / kBlock;

// Four float64 values rounded to odd in binary32: the nearest value r where it is exact, else
// whichever of r and its neighbour towards x is odd. With 13 bits to spare over float16 that
// keeps every bit that decides the float16 rounding under any mode, so rounding once more gives
// the correctly rounded float16 (a value beyond binary32's range becomes its largest finite
// value, odd, and so still an infinity under the modes that round to one). A NaN is not moved.
inline __m128 round_to_odd(__m256d x) {
  const __m128 r = _mm256_cvtpd_ps(x);
  const __m256d e = _mm256_cvtps_pd(r);
  const __m128i inexact = low_halves(_mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_NEQ_OQ)));
  const __m128i above = low_halves(_mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_GT_OQ)));
  const __m128i bits = _mm_castps_si128(r);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i even = _mm_cmpeq_epi32(_mm_and_si128(bits, one), _mm_setzero_si128());
  const __m128i outward = _mm_xor_si128(above, _mm_srai_epi32(bits, 31));
  // +1 in magnitude outward, -1 inward.
  const __m128i step = _mm_add_epi32(_mm_and_si128(outward, _mm_set1_epi32(2)), _mm_set1_epi32(-1));
  return _mm_castsi128_ps(_mm_add_epi32(bits, _mm_and_si128(_mm_and_si128(inexact, even), step)));
}

template <class S>
inline __m256 load_block(const std::byte* p) {
  if constexpr (std::is_same_v<S, f32>) {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(p));
  } else {
    const double* d = reinterpret_cast<const double*>(p);
    return _mm256_set_m128(round_to_odd(_mm256_loadu_pd(d + 4)), round_to_odd(_mm256_loadu_pd(d)));
  }
}

// Eight binary32 values to float16 under Mode. Nearest-away differs from nearest-even only at a
// tie, where it takes the truncation's neighbour of larger magnitude: a tie is the midpoint of
// the truncation t and that neighbour, exact in binary32 (an infinity or NaN neighbour is none).
template <RoundingMode::Value Mode>
inline __m128i narrow(__m256 f) {
  const __m128i y = _mm256_cvtps_ph(f, kRoundingField<Mode>);
  if constexpr (Mode != RoundingMode::NearestAway) {
    return y;
  } else {
    const __m128i t = _mm256_cvtps_ph(f, _MM_FROUND_TO_ZERO);
    const __m128i away = _mm_add_epi16(t, _mm_set1_epi16(1));
    const __m256 mid = _mm256_mul_ps(_mm256_add_ps(_mm256_cvtph_ps(t), _mm256_cvtph_ps(away)), _mm256_set1_ps(0.5f));
    const __m256 tie = _mm256_cmp_ps(mid, f, _CMP_EQ_OQ);
    return _mm_blendv_epi8(y, away, mask_lanes_to_16(tie));
  }
}

// Whether a finite value of f became an infinity in y.
inline int overflows(__m256 f, __m128i y) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  const __m256 infinity = _mm256_set1_ps(__builtin_inff());
  const __m256 y_infinite = _mm256_cmp_ps(_mm256_and_ps(_mm256_cvtph_ps(y), magnitude), infinity, _CMP_EQ_OQ);
  const __m256 f_infinite = _mm256_cmp_ps(_mm256_and_ps(f, magnitude), infinity, _CMP_EQ_OQ);
  return _mm256_movemask_ps(_mm256_andnot_ps(f_infinite, y_infinite));
}

// Eight integers of S from p as binary32, exactly, once pulled into [-2^20, 2^20]: every integer
// beyond 65520 in magnitude rounds as 2^20 does under every mode (to an infinity or to 65504),
// and binary32 holds every integer of that range.
template <class S>
inline __m256 integers_as_f32(const std::byte* p) {
  const auto load = [p](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i * 16)); };
  const __m128i hi32 = _mm_set1_epi32(1 << 20);
  __m128i a, b;  // four int32 each
  if constexpr (sizeof(S) == 1) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));  // the eight bytes alone
    if constexpr (std::is_signed_v<S>) {
      a = _mm_cvtepi8_epi32(v);
      b = _mm_cvtepi8_epi32(_mm_srli_epi64(v, 32));
    } else {
      a = _mm_cvtepu8_epi32(v);
      b = _mm_cvtepu8_epi32(_mm_srli_epi64(v, 32));
    }
  } else if constexpr (sizeof(S) == 2) {
    const __m128i v = load(0);
    if constexpr (std::is_signed_v<S>) {
      a = _mm_cvtepi16_epi32(v);
      b = _mm_cvtepi16_epi32(_mm_unpackhi_epi64(v, v));
    } else {
      a = _mm_cvtepu16_epi32(v);
      b = _mm_cvtepu16_epi32(_mm_unpackhi_epi64(v, v));
    }
  } else if constexpr (sizeof(S) == 4) {
    a = load(0);
    b = load(1);
    if constexpr (std::is_signed_v<S>) {
      const __m128i lo32 = _mm_set1_epi32(-(1 << 20));
      a = _mm_max_epi32(_mm_min_epi32(a, hi32), lo32);
      b = _mm_max_epi32(_mm_min_epi32(b, hi32), lo32);
    } else {
      a = _mm_min_epu32(a, hi32);
      b = _mm_min_epu32(b, hi32);
    }
  } else {
    const __m128i hi = _mm_set1_epi64x(1 << 20);
    const __m128i lo = _mm_set1_epi64x(-(1 << 20));
    // Two 64-bit lanes pulled into range (for uint64, a lane at 2^63 or above reads as negative).
    const auto pull = [&](__m128i v) {
      if constexpr (std::is_signed_v<S>) {
        v = _mm_blendv_epi8(v, hi, _mm_cmpgt_epi64(v, hi));
        return _mm_blendv_epi8(v, lo, _mm_cmpgt_epi64(lo, v));
      } else {
        return _mm_blendv_epi8(v, hi, _mm_or_si128(_mm_cmpgt_epi64(v, hi), _mm_cmpgt_epi64(_mm_setzero_si128(), v)));
      }
    };
    a = pair_low_halves(pull(load(0)), pull(load(1)));
    b = pair_low_halves(pull(load(2)), pull(load(3)));
  }
  return _mm256_cvtepi32_ps(_mm256_set_m128i(b, a));
}

}  // namespace

template <class S, RoundingMode::Value Mode>
LoopEnd int_to_f16_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    for (std::size_t k = start; k < start + kFloatTargetBlock; k += kBlock) {
      const __m128i y = narrow<Mode>(integers_as_f32<S>(source + k * sizeof(S)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + k * sizeof(f16)), y);
    }
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

template <class S, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd to_f16_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    __m128i y[kSteps];
    int leave = 0;
    for (std::size_t k = 0; k < kSteps; ++k) {
      // binary64 values are rounded to odd in binary32 first, and an infinity there is one of x.
      const __m256 f = load_block<S>(source + (start + k * kBlock) * sizeof(S));
      y[k] = narrow<Mode>(f);
      if constexpr (Rule == RangeRule::Check) leave |= overflows(f, y[k]);
    }
    if (leave != 0) break;
    for (std::size_t k = 0; k < kSteps; ++k)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + (start + k * kBlock) * sizeof(f16)), y[k]);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

#define TESSALINE_TO_F16_RULE(S, MODE, RULE) \
  template LoopEnd to_f16_blocks<S, RoundingMode::MODE, RangeRule::RULE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_TO_F16_RULES(S, MODE) TESSALINE_FLOAT_TARGET_RANGE_RULES(TESSALINE_TO_F16_RULE, S, MODE)
TESSALINE_DIRECTED_MODES(TESSALINE_TO_F16_RULES, f32)
TESSALINE_DIRECTED_MODES(TESSALINE_TO_F16_RULES, f64)
TESSALINE_TO_F16_RULES(f64, NearestEven)  // float32 under nearest-even has loops of its own
#undef TESSALINE_TO_F16_RULES
#undef TESSALINE_TO_F16_RULE

#define TESSALINE_INT_TO_F16_MODE(S, MODE) \
  template LoopEnd int_to_f16_blocks<S, RoundingMode::MODE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_INSTANTIATE(S, D) TESSALINE_ROUNDING_MODES(TESSALINE_INT_TO_F16_MODE, S)
#define TESSALINE_ONLY_TO_FLOAT16_f16(...) __VA_ARGS__
#define TESSALINE_ONLY_TO_FLOAT16_f32(...)
#define TESSALINE_ONLY_TO_FLOAT16_f64(...)
#define TESSALINE_INT_TO_F16(S, D) TESSALINE_ONLY_TO_FLOAT16_##D(TESSALINE_INSTANTIATE(S, D))
TESSALINE_PAIRS(IF, Engine, TESSALINE_INT_TO_F16)
#undef TESSALINE_INT_TO_F16
#undef TESSALINE_INSTANTIATE
#undef TESSALINE_INT_TO_F16_MODE

}  // namespace tessaline::f16c
