// The kernels of the vector fast paths, written with AVX, at each vector level that compiles them
// (the AVX level, and x86-64-v3 with its larger blocks): all five. The uint8 kernels' block sizes,
// kU8BlockF32 and kU8BlockF64, are the level's traits (levels/<level>/traits.hpp). Deliberately
// without #pragma once: the units generated for it (core/CMakeLists.txt) include it inside the
// level's namespace.
//
// A block's failure test comes before any of its stores, so a failing block is left unwritten
// and the blocks before it are written. Tails are taken one element at a time, each handled
// completely before the next (fast_path_elements.hpp). A kernel reports where it stopped and why;
// the error itself is built by the portable dispatcher.
#if !defined(TESSALINE_FAST_PATH_KERNELS)
#define TESSALINE_FAST_PATH_KERNELS

#include "levels/fast_path_elements.hpp"

namespace fast_path_loop {

// One 256-bit register of source elements and what the kernels do with it. Loads need no
// alignment.
//
// Clamping to integral bounds commutes with every rounding mode (each is monotonic and keeps
// integers), so the clamp kernels clamp first and let the conversion to integers round where it
// can: under the default rounding direction it rounds to nearest, ties to even, and its
// truncating form rounds towards zero. Only ceiling and floor need a rounding instruction.
template <class S>
struct Lanes;

template <>
struct Lanes<f32> {
  using V = __m256;
  static constexpr std::size_t width = 8;
  static V load(const std::byte* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
  static V splat(double x) { return _mm256_set1_ps(static_cast<float>(x)); }
  // One comparison covers two registers: unordered when either lane is a NaN.
  static bool any_nan(V a, V b) { return _mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_UNORD_Q)) != 0; }
  static V clamp(V v, V lo, V hi) { return _mm256_min_ps(_mm256_max_ps(v, lo), hi); }
  // The eight values of an integral-valued or to-be-rounded register as 32-bit integers, four
  // per quad.
  template <RoundingMode::Value Mode>
  static void to_quads(V clamped, __m128i* quads) {
    __m256i w;
    if constexpr (Mode == RoundingMode::TowardsZero) {
      w = _mm256_cvttps_epi32(clamped);
    } else if constexpr (Mode == RoundingMode::NearestEven) {
      w = _mm256_cvtps_epi32(clamped);
    } else {
      w = _mm256_cvtps_epi32(round_block<Mode>(clamped));
    }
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
  static bool any_nan(V a, V b) { return _mm256_movemask_pd(_mm256_cmp_pd(a, b, _CMP_UNORD_Q)) != 0; }
  static V clamp(V v, V lo, V hi) { return _mm256_min_pd(_mm256_max_pd(v, lo), hi); }
  // The lanes whose rounding under Mode lies outside int32, decided on the elements themselves
  // by the exact thresholds of each mode, so no rounding is needed for the test.
  template <RoundingMode::Value Mode>
  static unsigned outside_i32_bits(V x) {
    V below, above;
    if constexpr (Mode == RoundingMode::NearestEven) {  // -2147483648.5 rounds to even, inside
      below = _mm256_cmp_pd(x, splat(-2147483648.5), _CMP_LT_OQ);
      above = _mm256_cmp_pd(x, splat(2147483647.5), _CMP_GE_OQ);
    } else if constexpr (Mode == RoundingMode::TowardsZero) {
      below = _mm256_cmp_pd(x, splat(-2147483649.0), _CMP_LE_OQ);
      above = _mm256_cmp_pd(x, splat(2147483648.0), _CMP_GE_OQ);
    } else if constexpr (Mode == RoundingMode::TowardsPositive) {
      below = _mm256_cmp_pd(x, splat(-2147483649.0), _CMP_LE_OQ);
      above = _mm256_cmp_pd(x, splat(2147483647.0), _CMP_GT_OQ);
    } else {
      static_assert(Mode == RoundingMode::TowardsNegative);
      below = _mm256_cmp_pd(x, splat(-2147483648.0), _CMP_LT_OQ);
      above = _mm256_cmp_pd(x, splat(2147483648.0), _CMP_GE_OQ);
    }
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_or_pd(below, above)));
  }
  // Values that round into int32 under Mode, rounded and converted.
  template <RoundingMode::Value Mode>
  static void to_quads(V inside, __m128i* quads) {
    if constexpr (Mode == RoundingMode::TowardsZero) {
      quads[0] = _mm256_cvttpd_epi32(inside);
    } else if constexpr (Mode == RoundingMode::NearestEven) {
      quads[0] = _mm256_cvtpd_epi32(inside);
    } else {
      quads[0] = _mm256_cvtpd_epi32(round_block<Mode>(inside));
    }
  }
};

// The first NaN of a block known to hold one.
template <class S>
LoopEnd first_nan_of_block(const std::byte* source, std::size_t start) {
  std::size_t i = start;
  while (!(load_element<S>(source, i) != load_element<S>(source, i))) ++i;
  return {i, LoopStop::NotANumber};
}

template <class S, std::size_t Count>
bool any_nan(const typename Lanes<S>::V (&v)[Count]) {
  if constexpr (Count == 1) {
    return Lanes<S>::any_nan(v[0], v[0]);
  } else if constexpr (Count == 2) {
    return Lanes<S>::any_nan(v[0], v[1]);
  } else {
    static_assert(Count == 4);
    const bool first = Lanes<S>::any_nan(v[0], v[1]);
    const bool second = Lanes<S>::any_nan(v[2], v[3]);
    return first | second;  // one branch for the four
  }
}

// Narrows Q quads of 32-bit integers in [0, 255] to 4 * Q bytes by saturating packs, to 16 bits
// and then to 8 (exact here), stored at once.
template <std::size_t Q>
void store_bytes(std::byte* target, const __m128i* quads) {
  if constexpr (Q == 4) {
    const __m128i words = narrow_32_to_16<std::int16_t>(quads[0], quads[1]);
    const __m128i more = narrow_32_to_16<std::int16_t>(quads[2], quads[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target), narrow_16_to_8<u8>(words, more));
  } else if constexpr (Q == 2) {
    const __m128i words = narrow_32_to_16<std::int16_t>(quads[0], quads[1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(target), narrow_16_to_8<u8>(words, words));
  } else {
    static_assert(Q == 1);
    const __m128i words = narrow_32_to_16<std::int16_t>(quads[0], quads[0]);
    const std::int32_t bytes = _mm_cvtsi128_si32(narrow_16_to_8<u8>(words, words));
    __builtin_memcpy(target, &bytes, sizeof bytes);
  }
}

// Whole blocks go in groups of at least sixteen elements with one failure test per group
// while no group fails; the group that fails is taken again block by block, each block tested
// before it is stored, so a failing call writes exactly the blocks before the failing one.
inline constexpr std::size_t kGroup = 16;

template <class S, std::size_t Elements>
using Registers = typename Lanes<S>::V[Elements / Lanes<S>::width];

template <class S, std::size_t Elements>
void load_registers(const std::byte* source, std::size_t i, Registers<S, Elements>& v) {
  for (std::size_t r = 0; r < Elements / Lanes<S>::width; ++r)
    v[r] = Lanes<S>::load(source + (i + r * Lanes<S>::width) * sizeof(S));
}

// Clamps, converts and stores Elements bytes at once.
template <class S, std::size_t Elements, RoundingMode::Value Mode>
void store_u8(std::byte* target, const Registers<S, Elements>& v) {
  using L = Lanes<S>;
  const typename L::V lo = L::splat(TargetRange<u8, double>::lo);
  const typename L::V hi = L::splat(TargetRange<u8, double>::hi);
  __m128i quads[Elements / 4];
  for (std::size_t r = 0; r < Elements / L::width; ++r)
    L::template to_quads<Mode>(L::clamp(v[r], lo, hi), quads + r * (L::width / 4));
  store_bytes<Elements / 4>(target, quads);
}

template <class S, std::size_t Block, RoundingMode::Value Mode>
LoopEnd clamp_to_u8(const std::byte* source, std::byte* target, std::size_t n) {
  static_assert(Block % Lanes<S>::width == 0 && Block % 4 == 0 && Block <= kGroup);
  std::size_t i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    prefetch_ahead(source, i * sizeof(S), kGroup * sizeof(S), n * sizeof(S));
    Registers<S, kGroup> v;
    load_registers<S, kGroup>(source, i, v);
    if (any_nan<S>(v)) break;
    store_u8<S, kGroup, Mode>(target + i, v);
  }
  for (; i + Block <= n; i += Block) {
    Registers<S, Block> v;
    load_registers<S, Block>(source, i, v);
    if (any_nan<S>(v)) return first_nan_of_block<S>(source, i);
    store_u8<S, Block, Mode>(target + i, v);
  }
  return convert_elements<S, u8, RangeRule::Clamp, Mode>(source, target, i, n);
}

// float64 -> int32 in blocks of four. Checked: the NaN test first, then the range test; the
// error names the first element outside, unrounded.
template <RangeRule R, RoundingMode::Value Mode>
LoopEnd f64_blocks_to_i32(const std::byte* source, std::byte* target, std::size_t n) {
  using L = Lanes<f64>;
  const L::V lo = L::splat(TargetRange<i32, double>::lo);
  const L::V hi = L::splat(TargetRange<i32, double>::hi);
  auto store = [&](std::size_t i, L::V v) {
    __m128i quad[1];
    L::to_quads<Mode>(R == RangeRule::Check ? v : L::clamp(v, lo, hi), quad);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * sizeof(i32)), quad[0]);
  };
  std::size_t i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    prefetch_ahead(source, i * sizeof(f64), kGroup * sizeof(f64), n * sizeof(f64));
    Registers<f64, kGroup> v;
    load_registers<f64, kGroup>(source, i, v);
    if (any_nan<f64>(v)) break;
    if constexpr (R == RangeRule::Check) {
      unsigned outside = 0;
      for (const L::V& x : v) outside |= L::outside_i32_bits<Mode>(x);
      if (outside != 0) break;
    }
    for (std::size_t r = 0; r < 4; ++r) store(i + 4 * r, v[r]);
  }
  for (; i + L::width <= n; i += L::width) {
    const Registers<f64, 4> v = {L::load(source + i * sizeof(f64))};
    if (any_nan<f64>(v)) return first_nan_of_block<f64>(source, i);
    if constexpr (R == RangeRule::Check) {
      if (const unsigned outside = L::outside_i32_bits<Mode>(v[0]); outside != 0) {
        return {i + static_cast<std::size_t>(__builtin_ctz(outside)), LoopStop::OutOfRange};
      }
    }
    store(i, v[0]);
  }
  return convert_elements<f64, i32, R, Mode>(source, target, i, n);
}

// The first finite element whose stored float32 is an infinity, read back from the target.
inline LoopEnd first_overflow(const std::byte* source, const std::byte* target, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    const f64 x = load_element<f64>(source, k);
    if (__builtin_isinf(load_element<f32>(target, k)) && __builtin_isfinite(x)) return {k, LoopStop::OutOfRange};
  }
  return {n, LoopStop::Done};
}

// Converts everything, four at a time (sixteen per step on longer runs). With the overflow
// test, each four results are tested for infinity as they are made; only a run that produced
// one is searched, afterwards, for the first finite element behind it.
template <bool Check>
LoopEnd narrow_f64_to_f32(const std::byte* source, std::byte* target, std::size_t n) {
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 infinity = _mm_set1_ps(__builtin_inff());
  __m128 seen = _mm_setzero_ps();
  auto convert_four = [&](std::size_t i) {
    const __m128 y = _mm256_cvtpd_ps(_mm256_loadu_pd(reinterpret_cast<const double*>(source + i * sizeof(f64))));
    _mm_storeu_ps(reinterpret_cast<float*>(target + i * sizeof(f32)), y);
    if constexpr (Check) seen = _mm_or_ps(seen, _mm_cmpeq_ps(_mm_and_ps(y, magnitude), infinity));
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
  bool tail_infinite = false;
  for (; i < n; ++i) {
    const f32 y = static_cast<f32>(load_element<f64>(source, i));
    store_element<f32>(target, i, y);
    tail_infinite |= __builtin_isinf(y);
  }
  if constexpr (Check) {
    if (_mm_movemask_ps(seen) != 0 || tail_infinite) return first_overflow(source, target, n);
  }
  return {n, LoopStop::Done};
}

}  // namespace fast_path_loop

template <RoundingMode::Value Mode>
LoopEnd f32_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  return fast_path_loop::clamp_to_u8<f32, kU8BlockF32, Mode>(source, target, n);
}

template <RoundingMode::Value Mode>
LoopEnd f64_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  return fast_path_loop::clamp_to_u8<f64, kU8BlockF64, Mode>(source, target, n);
}

template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_clamp(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  return fast_path_loop::f64_blocks_to_i32<RangeRule::Clamp, Mode>(source, target, n);
}

template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_check(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  return fast_path_loop::f64_blocks_to_i32<RangeRule::Check, Mode>(source, target, n);
}

template <bool Check>
LoopEnd f64_to_f32_nearest(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  return fast_path_loop::narrow_f64_to_f32<Check>(source, target, n);
}

// Every kernel of a vector level.
#define TESSALINE_FAST_PATH_KERNEL_INSTANCES                                             \
  TESSALINE_FAST_PATH_INSTANCES(f32_to_u8_clamp)                                         \
  TESSALINE_FAST_PATH_INSTANCES(f64_to_u8_clamp)                                         \
  TESSALINE_FAST_PATH_INSTANCES(f64_to_i32_clamp)                                        \
  TESSALINE_FAST_PATH_INSTANCES(f64_to_i32_check)                                        \
  template LoopEnd f64_to_f32_nearest<false>(const std::byte*, std::byte*, std::size_t); \
  template LoopEnd f64_to_f32_nearest<true>(const std::byte*, std::byte*, std::size_t);

#endif  // TESSALINE_FAST_PATH_KERNELS
