// The kernels of the vector fast paths, compiled once per instruction level. Deliberately
// without include guard: each level's unit includes it once, with TESSALINE_KERNEL_LEVEL set to
// its namespace and, at the two vector levels, TESSALINE_KERNEL_U8_BLOCK_F32 and
// TESSALINE_KERNEL_U8_BLOCK_F64 set to the uint8 kernels' block sizes. The portable level gets
// the three clamp kernels as element loops; the vector levels get all five.
//
// A block's failure test comes before any of its stores, so a failing block is left unwritten
// and the blocks before it are written. Tails are taken one element at a time, each handled
// completely before the next.
//
// The kernel entries are flattened: every helper they use, the engine's inline ones included,
// is inlined into them, so no out-of-line copy compiled with this unit's flags exists for the
// linker to pick for code of another level.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>

#include "fast_path_levels.hpp"
#include "invariant.hpp"

#ifndef TESSALINE_KERNEL_LEVEL
#error "define TESSALINE_KERNEL_LEVEL to the namespace of the instruction level"
#endif

#if defined(TESSALINE_KERNEL_U8_BLOCK_F32) != defined(TESSALINE_KERNEL_U8_BLOCK_F64)
#error "a vector level defines both uint8 block sizes"
#endif
#if defined(TESSALINE_KERNEL_U8_BLOCK_F32)
#define TESSALINE_KERNEL_VECTOR 1
#ifndef __AVX__
#error "the vector kernels need a unit compiled with AVX"
#endif
#include <immintrin.h>
#else
#define TESSALINE_KERNEL_VECTOR 0
#endif

namespace tessaline::TESSALINE_KERNEL_LEVEL {
namespace {

template <class T>
T load_element(const std::byte* run, std::size_t i) {
  T v;
  std::memcpy(&v, run + i * sizeof(T), sizeof(T));
  return v;
}

template <class T>
void store_element(std::byte* run, std::size_t i, T v) {
  std::memcpy(run + i * sizeof(T), &v, sizeof(T));
}

template <class S, class D>
std::size_t run_length(SourceRun<S> source, TargetRun<D> target) {
  return source.size() < target.size() ? source.size() : target.size();
}

template <RoundingMode::Value Mode>
using ModeTag = std::integral_constant<RoundingMode::Value, Mode>;

// Calls f with the rounding mode as a compile-time tag, so each loop is built for one mode.
// Nearest-away never reaches a kernel; it is refused before anything is read or written.
template <class F>
CastResult with_rounding(RoundingMode rounding, F f) {
  switch (rounding) {
    case RoundingMode::NearestEven: return f(ModeTag<RoundingMode::NearestEven>{});
    case RoundingMode::TowardsZero: return f(ModeTag<RoundingMode::TowardsZero>{});
    case RoundingMode::TowardsPositive: return f(ModeTag<RoundingMode::TowardsPositive>{});
    case RoundingMode::TowardsNegative: return f(ModeTag<RoundingMode::TowardsNegative>{});
    case RoundingMode::NearestAway: break;
  }
  fail_invariant(kUnreachableText);
}

// Rounding in the precision of the source. The builtins, not the std:: wrappers: those are
// inline functions shared with units of other levels.
template <RoundingMode::Value Mode, class T>
T round_element(T x) {
  constexpr bool single = std::is_same_v<T, float>;
  if constexpr (Mode == RoundingMode::NearestEven) {
    return single ? __builtin_rintf(x) : __builtin_rint(x);
  } else if constexpr (Mode == RoundingMode::TowardsZero) {
    return single ? __builtin_truncf(x) : __builtin_trunc(x);
  } else if constexpr (Mode == RoundingMode::TowardsPositive) {
    return single ? __builtin_ceilf(x) : __builtin_ceil(x);
  } else {
    static_assert(Mode == RoundingMode::TowardsNegative);
    return single ? __builtin_floorf(x) : __builtin_floor(x);
  }
}

// The integer targets' ranges; both ends are exact in float32 and float64 alike.
template <class D>
struct IntRange;
template <>
struct IntRange<u8> {
  static constexpr double lo = 0.0;
  static constexpr double hi = 255.0;
};
template <>
struct IntRange<i32> {
  static constexpr double lo = -2147483648.0;
  static constexpr double hi = 2147483647.0;
};

enum class Range : std::uint8_t { Clamp, Check };

// Elements [begin, end), one at a time, each handled completely before the next.
template <class S, class D, Range R, RoundingMode::Value Mode>
CastResult convert_elements(const std::byte* source, std::byte* target, std::size_t begin, std::size_t end) {
  constexpr S lo = static_cast<S>(IntRange<D>::lo);
  constexpr S hi = static_cast<S>(IntRange<D>::hi);
  for (std::size_t i = begin; i < end; ++i) {
    const S x = load_element<S>(source, i);
    if (x != x) return CastError::non_finite(static_cast<double>(x));
    S r = round_element<Mode>(x);
    if constexpr (R == Range::Check) {
      if (r < lo || r > hi) return CastError::out_of_range(static_cast<double>(x), IntRange<D>::lo, IntRange<D>::hi);
    } else {
      // Infinities clamp like any other value; -0 stays inside and stores 0.
      r = r < lo ? lo : r;
      r = r > hi ? hi : r;
    }
    store_element<D>(target, i, static_cast<D>(r));
  }
  return std::nullopt;
}

template <class S, class D>
CastResult first_nan_at(const std::byte* source, std::size_t i) {
  return CastError::non_finite(static_cast<double>(load_element<S>(source, i)));
}

#if TESSALINE_KERNEL_VECTOR

template <RoundingMode::Value Mode>
constexpr int kRoundImmediate = Mode == RoundingMode::NearestEven       ? _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC
                                : Mode == RoundingMode::TowardsZero     ? _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC
                                : Mode == RoundingMode::TowardsPositive ? _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC
                                                                        : _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;

// One 256-bit register of source elements and what the kernels do with it. Loads need no
// alignment.
template <class S>
struct Lanes;

template <>
struct Lanes<f32> {
  using V = __m256;
  static constexpr std::size_t width = 8;
  static V load(const std::byte* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
  static V splat(double x) { return _mm256_set1_ps(static_cast<float>(x)); }
  static unsigned nan_bits(V v) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q))); }
  template <RoundingMode::Value Mode>
  static V round(V v) {
    return _mm256_round_ps(v, kRoundImmediate<Mode>);
  }
  static V clamp(V v, V lo, V hi) { return _mm256_min_ps(_mm256_max_ps(v, lo), hi); }
  // The eight values as 32-bit integers, four per quad (exact: they are integral and in range).
  static void to_quads(V v, __m128i* quads) {
    const __m256i w = _mm256_cvtps_epi32(v);
    quads[0] = _mm256_castsi256_si128(w);
    quads[1] = _mm256_extractf128_si256(w, 1);
  }
};

template <>
struct Lanes<f64> {
  using V = __m256d;
  static constexpr std::size_t width = 4;
  static V load(const std::byte* p) { return _mm256_loadu_pd(reinterpret_cast<const double*>(p)); }
  static V splat(double x) { return _mm256_set1_pd(x); }
  static unsigned nan_bits(V v) { return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(v, v, _CMP_UNORD_Q))); }
  template <RoundingMode::Value Mode>
  static V round(V v) {
    return _mm256_round_pd(v, kRoundImmediate<Mode>);
  }
  static V clamp(V v, V lo, V hi) { return _mm256_min_pd(_mm256_max_pd(v, lo), hi); }
  static unsigned outside_bits(V r, V lo, V hi) {
    const V outside = _mm256_or_pd(_mm256_cmp_pd(r, lo, _CMP_LT_OQ), _mm256_cmp_pd(r, hi, _CMP_GT_OQ));
    return static_cast<unsigned>(_mm256_movemask_pd(outside));
  }
  static void to_quads(V v, __m128i* quads) { quads[0] = _mm256_cvtpd_epi32(v); }
};

// Narrows Q quads of 32-bit integers in [0, 255] to 4 * Q bytes by saturating packs (exact
// here), stored at once.
template <std::size_t Q>
void store_bytes(std::byte* target, const __m128i* quads) {
  if constexpr (Q == 4) {
    const __m128i words = _mm_packs_epi32(quads[0], quads[1]);
    const __m128i more = _mm_packs_epi32(quads[2], quads[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(words, more));
  } else if constexpr (Q == 2) {
    const __m128i words = _mm_packs_epi32(quads[0], quads[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target), _mm_packus_epi16(words, words));
  } else {
    static_assert(Q == 1);
    const __m128i words = _mm_packs_epi32(quads[0], quads[0]);
    const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(target, &bytes, sizeof bytes);
  }
}

template <class S, std::size_t Block, RoundingMode::Value Mode>
CastResult clamp_to_u8(const std::byte* source, std::byte* target, std::size_t n) {
  using L = Lanes<S>;
  constexpr std::size_t registers = Block / L::width;
  static_assert(registers * L::width == Block && Block % 4 == 0);
  const typename L::V lo = L::splat(IntRange<u8>::lo);
  const typename L::V hi = L::splat(IntRange<u8>::hi);
  std::size_t i = 0;
  for (; i + Block <= n; i += Block) {
    typename L::V v[registers];
    unsigned nan = 0;
    for (std::size_t r = 0; r < registers; ++r) {
      v[r] = L::load(source + (i + r * L::width) * sizeof(S));
      nan |= L::nan_bits(v[r]) << (r * L::width);
    }
    if (nan != 0) return first_nan_at<S, u8>(source, i + static_cast<std::size_t>(__builtin_ctz(nan)));
    __m128i quads[Block / 4];
    for (std::size_t r = 0; r < registers; ++r)
      L::to_quads(L::clamp(L::template round<Mode>(v[r]), lo, hi), quads + r * (L::width / 4));
    store_bytes<Block / 4>(target + i, quads);
  }
  return convert_elements<S, u8, Range::Clamp, Mode>(source, target, i, n);
}

template <Range R, RoundingMode::Value Mode>
CastResult f64_blocks_to_i32(const std::byte* source, std::byte* target, std::size_t n) {
  using L = Lanes<f64>;
  const L::V lo = L::splat(IntRange<i32>::lo);
  const L::V hi = L::splat(IntRange<i32>::hi);
  std::size_t i = 0;
  for (; i + L::width <= n; i += L::width) {
    const L::V v = L::load(source + i * sizeof(f64));
    if (const unsigned nan = L::nan_bits(v); nan != 0)
      return first_nan_at<f64, i32>(source, i + static_cast<std::size_t>(__builtin_ctz(nan)));
    L::V r = L::round<Mode>(v);
    if constexpr (R == Range::Check) {
      if (const unsigned outside = L::outside_bits(r, lo, hi); outside != 0) {
        const f64 x = load_element<f64>(source, i + static_cast<std::size_t>(__builtin_ctz(outside)));
        return CastError::out_of_range(x, IntRange<i32>::lo, IntRange<i32>::hi);
      }
    } else {
      r = L::clamp(r, lo, hi);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * sizeof(i32)), _mm256_cvtpd_epi32(r));
  }
  return convert_elements<f64, i32, R, Mode>(source, target, i, n);
}

// Converts everything first (four at a time, sixteen per step on longer runs), then, if asked,
// looks for the first finite element whose stored result is an infinity.
inline CastResult narrow_f64_to_f32(const std::byte* source, std::byte* target, std::size_t n, bool overflow_check) {
  auto convert_four = [&](std::size_t i) {
    const __m256d v = _mm256_loadu_pd(reinterpret_cast<const double*>(source + i * sizeof(f64)));
    _mm_storeu_ps(reinterpret_cast<float*>(target + i * sizeof(f32)), _mm256_cvtpd_ps(v));
  };
  std::size_t i = 0;
  if (n >= 16)
    for (; i + 16 <= n; i += 16) {
      convert_four(i);
      convert_four(i + 4);
      convert_four(i + 8);
      convert_four(i + 12);
    }
  for (; i + 4 <= n; i += 4) convert_four(i);
  for (; i < n; ++i) store_element<f32>(target, i, static_cast<f32>(load_element<f64>(source, i)));
  if (!overflow_check) return std::nullopt;

  constexpr double largest = 3.4028234663852886e38;
  auto overflowed = [&](std::size_t k) {
    return __builtin_isinf(load_element<f32>(target, k)) && __builtin_isfinite(load_element<f64>(source, k));
  };
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 infinity = _mm_set1_ps(__builtin_inff());
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 y = _mm_and_ps(_mm_loadu_ps(reinterpret_cast<const float*>(target + k * sizeof(f32))), magnitude);
    if (_mm_movemask_ps(_mm_cmpeq_ps(y, infinity)) == 0) continue;
    for (std::size_t j = k; j < k + 4; ++j)
      if (overflowed(j)) return CastError::out_of_range(load_element<f64>(source, j), -largest, largest);
  }
  for (; k < n; ++k)
    if (overflowed(k)) return CastError::out_of_range(load_element<f64>(source, k), -largest, largest);
  return std::nullopt;
}

#endif  // TESSALINE_KERNEL_VECTOR

}  // namespace

#if TESSALINE_KERNEL_VECTOR

[[gnu::flatten]] CastResult f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return clamp_to_u8<f32, TESSALINE_KERNEL_U8_BLOCK_F32, decltype(mode)::value>(source.bytes(), target.bytes(),
                                                                                  run_length(source, target));
  });
}

[[gnu::flatten]] CastResult f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return clamp_to_u8<f64, TESSALINE_KERNEL_U8_BLOCK_F64, decltype(mode)::value>(source.bytes(), target.bytes(),
                                                                                  run_length(source, target));
  });
}

[[gnu::flatten]] CastResult f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return f64_blocks_to_i32<Range::Clamp, decltype(mode)::value>(source.bytes(), target.bytes(),
                                                                  run_length(source, target));
  });
}

[[gnu::flatten]] CastResult f64_to_i32_check(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return f64_blocks_to_i32<Range::Check, decltype(mode)::value>(source.bytes(), target.bytes(),
                                                                  run_length(source, target));
  });
}

[[gnu::flatten]] CastResult f64_to_f32_nearest(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check) {
  return narrow_f64_to_f32(source.bytes(), target.bytes(), run_length(source, target), overflow_check);
}

#else  // the portable level: element loops with the clamp rule

CastResult f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return convert_elements<f32, u8, Range::Clamp, decltype(mode)::value>(source.bytes(), target.bytes(), 0,
                                                                          run_length(source, target));
  });
}

CastResult f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return convert_elements<f64, u8, Range::Clamp, decltype(mode)::value>(source.bytes(), target.bytes(), 0,
                                                                          run_length(source, target));
  });
}

CastResult f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding) {
  return with_rounding(rounding, [&](auto mode) {
    return convert_elements<f64, i32, Range::Clamp, decltype(mode)::value>(source.bytes(), target.bytes(), 0,
                                                                           run_length(source, target));
  });
}

#endif

}  // namespace tessaline::TESSALINE_KERNEL_LEVEL

#undef TESSALINE_KERNEL_VECTOR
