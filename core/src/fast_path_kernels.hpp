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
  template <RoundingMode::Value Mode>
  static V round(V v) {
    return _mm256_round_ps(v, kRoundImmediate<Mode>);
  }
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
      w = _mm256_cvtps_epi32(round<Mode>(clamped));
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
  template <RoundingMode::Value Mode>
  static V round(V v) {
    return _mm256_round_pd(v, kRoundImmediate<Mode>);
  }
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
      quads[0] = _mm256_cvtpd_epi32(round<Mode>(inside));
    }
  }
};

// The first NaN of a block known to hold one.
template <class S, class D>
CastResult first_nan_of_block(const std::byte* source, std::size_t start) {
  std::size_t i = start;
  while (!(load_element<S>(source, i) != load_element<S>(source, i))) ++i;
  return first_nan_at<S, D>(source, i);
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
  const typename L::V lo = L::splat(IntRange<u8>::lo);
  const typename L::V hi = L::splat(IntRange<u8>::hi);
  __m128i quads[Elements / 4];
  for (std::size_t r = 0; r < Elements / L::width; ++r)
    L::template to_quads<Mode>(L::clamp(v[r], lo, hi), quads + r * (L::width / 4));
  store_bytes<Elements / 4>(target, quads);
}

template <class S, std::size_t Block, RoundingMode::Value Mode>
CastResult clamp_to_u8(const std::byte* source, std::byte* target, std::size_t n) {
  static_assert(Block % Lanes<S>::width == 0 && Block % 4 == 0 && Block <= kGroup);
  std::size_t i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    Registers<S, kGroup> v;
    load_registers<S, kGroup>(source, i, v);
    if (any_nan<S>(v)) break;
    store_u8<S, kGroup, Mode>(target + i, v);
  }
  for (; i + Block <= n; i += Block) {
    Registers<S, Block> v;
    load_registers<S, Block>(source, i, v);
    if (any_nan<S>(v)) return first_nan_of_block<S, u8>(source, i);
    store_u8<S, Block, Mode>(target + i, v);
  }
  return convert_elements<S, u8, Range::Clamp, Mode>(source, target, i, n);
}

// float64 -> int32 in blocks of four. Checked: the NaN test first, then the range test; the
// error names the first element outside, unrounded.
template <Range R, RoundingMode::Value Mode>
CastResult f64_blocks_to_i32(const std::byte* source, std::byte* target, std::size_t n) {
  using L = Lanes<f64>;
  const L::V lo = L::splat(IntRange<i32>::lo);
  const L::V hi = L::splat(IntRange<i32>::hi);
  auto store = [&](std::size_t i, L::V v) {
    __m128i quad[1];
    L::to_quads<Mode>(R == Range::Check ? v : L::clamp(v, lo, hi), quad);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i * sizeof(i32)), quad[0]);
  };
  std::size_t i = 0;
  for (; i + kGroup <= n; i += kGroup) {
    Registers<f64, kGroup> v;
    load_registers<f64, kGroup>(source, i, v);
    if (any_nan<f64>(v)) break;
    if constexpr (R == Range::Check) {
      unsigned outside = 0;
      for (const L::V& x : v) outside |= L::outside_i32_bits<Mode>(x);
      if (outside != 0) break;
    }
    for (std::size_t r = 0; r < 4; ++r) store(i + 4 * r, v[r]);
  }
  for (; i + L::width <= n; i += L::width) {
    const Registers<f64, 4> v = {L::load(source + i * sizeof(f64))};
    if (any_nan<f64>(v)) return first_nan_of_block<f64, i32>(source, i);
    if constexpr (R == Range::Check) {
      if (const unsigned outside = L::outside_i32_bits<Mode>(v[0]); outside != 0) {
        const f64 x = load_element<f64>(source, i + static_cast<std::size_t>(__builtin_ctz(outside)));
        return CastError::out_of_range(x, IntRange<i32>::lo, IntRange<i32>::hi);
      }
    }
    store(i, v[0]);
  }
  return convert_elements<f64, i32, R, Mode>(source, target, i, n);
}

// The first finite element whose stored float32 is an infinity, read back from the target.
inline CastResult first_overflow(const std::byte* source, const std::byte* target, std::size_t n) {
  constexpr double largest = 3.4028234663852886e38;
  for (std::size_t k = 0; k < n; ++k) {
    const f64 x = load_element<f64>(source, k);
    if (__builtin_isinf(load_element<f32>(target, k)) && __builtin_isfinite(x))
      return CastError::out_of_range(x, -largest, largest);
  }
  return std::nullopt;
}

// Converts everything, four at a time (sixteen per step on longer runs). With the overflow
// test, each four results are tested for infinity as they are made; only a run that produced
// one is searched, afterwards, for the first finite element behind it.
template <bool Check>
CastResult narrow_f64_to_f32(const std::byte* source, std::byte* target, std::size_t n) {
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
  const std::size_t n = run_length(source, target);
  if (overflow_check) return narrow_f64_to_f32<true>(source.bytes(), target.bytes(), n);
  return narrow_f64_to_f32<false>(source.bytes(), target.bytes(), n);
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
