// The empty-map block loops of the floating targets under the modes other than nearest-even:
// integers to float32 and float64, and float64 to float32. Deliberately without include guard:
// each level's unit includes it inside its own namespace (see level_unit.hpp), after
// level_prelude.hpp.
//
// Each element is rounded to nearest by the hardware (under the default rounding direction the
// engine's entry puts in place) and then takes at most the one step the element rule takes
// (conversions/directed_rounding.hpp), decided by exact compares and done as an integer add on
// the bit pattern. A 64-bit integer is split into two halves that binary64 holds exactly; their
// sum is its nearest binary64 value and the error of that sum is exact too, so the element is
// known exactly without 128-bit arithmetic. The scalar forms serve the portable level; at
// x86-64-v3 the block forms below them do the same with intrinsics, four lanes at a time (left to
// itself the vectoriser keeps the lanes of mixed widths scalar). Only a block whose every element
// converts plainly is stored: a block holding a finite float64 that becomes an infinity under
// Check is left to the element rule, which reports it.

namespace float_target_loop {

// The step from the nearest value r (its bits) that gives Mode: `moves` whether the exact value
// differs from r, `up` whether it lies above r, `tie` whether it is the midpoint of r and r's
// neighbour of larger magnitude. As in step_from_nearest: one more or one less in magnitude.
template <RoundingMode::Value Mode, class Bits>
inline Bits step_bits(Bits bits, bool moves, bool up, bool tie) {
  constexpr Bits one = 1;
  constexpr Bits minus_one = static_cast<Bits>(~Bits{0});
  const bool negative = (bits >> (sizeof(Bits) * 8 - 1)) != 0;
  const bool outward = up != negative;
  Bits step;
  if constexpr (Mode == RoundingMode::TowardsPositive) {
    step = (moves & up) ? (negative ? minus_one : one) : Bits{0};
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    step = (moves & !up) ? (negative ? one : minus_one) : Bits{0};
  } else if constexpr (Mode == RoundingMode::TowardsZero) {
    step = (moves & !outward) ? minus_one : Bits{0};
  } else {
    static_assert(Mode == RoundingMode::NearestAway);
    step = (moves & outward & tie) ? one : Bits{0};
  }
  return static_cast<Bits>(bits + step);
}

// x under Mode in binary32. A NaN comes out as the nearest conversion gives it; an infinity stays.
template <RoundingMode::Value Mode>
inline float f64_to_f32_lane(double x) {
  const float r = static_cast<float>(x);
  const double e = r;
  const auto bits = __builtin_bit_cast(std::uint32_t, r);
  bool tie = false;
  if constexpr (Mode == RoundingMode::NearestAway) {
    // Exact: both are binary32 values, so their sum has room in binary64.
    const double h = __builtin_bit_cast(float, bits + 1u);
    tie = (e + h) * 0.5 == x;
  }
  return __builtin_bit_cast(float, step_bits<Mode>(bits, (x != e) & (x == x), x > e, tie));
}

// A 64-bit integer as r + err exactly, r its nearest binary64 value (ties to even) and err the
// integer rest, |err| <= half r's spacing. The halves are read from the significands of
// 2^84 + hi * 2^32 and 2^52 + lo (hi biased by 2^31 for int64), each exact; their sum is the one
// rounding, and since |a| exceeds b whenever a is not zero the rest is b - (r - a), exactly.
struct Split {
  double r, err;
};

template <class S>
inline Split split_64(S x) {
  constexpr bool is_signed = static_cast<S>(-1) < 0;
  const std::uint64_t u = static_cast<std::uint64_t>(x) ^ (is_signed ? std::uint64_t{1} << 63 : 0u);
  const double a = __builtin_bit_cast(double, 0x4530000000000000u | (u >> 32)) - (is_signed ? 0x1p84 + 0x1p63 : 0x1p84);
  const double b = __builtin_bit_cast(double, 0x4330000000000000u | (u & 0xffffffffu)) - 0x1p52;
  const double r = a + b;
  return {r, b - (r - a)};
}

template <class S, class D, RoundingMode::Value Mode>
inline D int_lane(S x) {
  if constexpr (sizeof(S) <= 4) {
    return f64_to_f32_lane<Mode>(static_cast<double>(x));  // exact in binary64
  } else {
    const Split s = split_64(x);
    const auto bits = __builtin_bit_cast(std::uint64_t, s.r);
    if constexpr (std::is_same_v<D, f64>) {
      bool tie = false;
      if constexpr (Mode == RoundingMode::NearestAway) {
        // The spacing to the neighbour of larger magnitude is exact, and so is its half.
        tie = s.err == (__builtin_bit_cast(double, bits + 1u) - s.r) * 0.5;
      }
      return __builtin_bit_cast(double, step_bits<Mode>(bits, s.err != 0.0, s.err > 0.0, tie));
    } else {
      // Rounded to odd in binary64 first (r when exact, else whichever of r and its neighbour
      // towards x is odd), which keeps every bit that decides the binary32 rounding under any
      // mode; r is zero only when x is.
      const bool towards_x_even = (s.err != 0.0) & ((bits & 1u) == 0);
      const bool outward = (s.err > 0.0) != ((bits >> 63) != 0);
      const std::uint64_t odd = bits + (towards_x_even ? (outward ? 1u : ~std::uint64_t{0}) : 0u);
      return f64_to_f32_lane<Mode>(__builtin_bit_cast(double, odd));
    }
  }
}

#if defined(__AVX2__)
// The block forms at x86-64-v3, four lanes at a time: the same operations as the scalar forms
// above, the flags as lane masks (all ones or zero), so a step of one in magnitude is an add or a
// subtract of a mask.

// Four 64-bit lanes, each -1, 0 or +1, as four 32-bit ones, in order.
inline __m128i narrow_lanes(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

// The step of step_bits on four 64-bit lanes, the flags as masks (all ones or zero): -1, 0 or
// +1. `negative` is the sign of r. negative | 1 is -1 for a negative r and +1 for a positive one,
// and a mask of all ones is -1 itself.
template <RoundingMode::Value Mode>
inline __m256i step_block(__m256i negative, __m256i moves, __m256i up, __m256i tie) {
  const __m256i one = _mm256_set1_epi64x(1);
  if constexpr (Mode == RoundingMode::TowardsPositive) {
    return _mm256_and_si256(_mm256_and_si256(moves, up), _mm256_or_si256(negative, one));
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    const __m256i positive = _mm256_xor_si256(negative, _mm256_set1_epi64x(-1));
    return _mm256_and_si256(_mm256_andnot_si256(up, moves), _mm256_or_si256(positive, one));
  } else if constexpr (Mode == RoundingMode::TowardsZero) {
    return _mm256_andnot_si256(_mm256_xor_si256(up, negative), moves);
  } else {
    static_assert(Mode == RoundingMode::NearestAway);
    return _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(moves, tie), _mm256_xor_si256(up, negative)), one);
  }
}

inline __m256i sign_lanes(__m256i bits) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), bits); }

// The flags are decided in binary64 lanes and the step narrowed once; r has x's sign.
template <RoundingMode::Value Mode>
inline __m128 f64_to_f32_block(__m256d x) {
  const __m128 r = _mm256_cvtpd_ps(x);
  const __m256d e = _mm256_cvtps_pd(r);
  const __m128i bits = _mm_castps_si128(r);
  __m256i tie = _mm256_setzero_si256();
  if constexpr (Mode == RoundingMode::NearestAway) {
    const __m256d h = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(bits, _mm_set1_epi32(1))));
    tie = _mm256_castpd_si256(_mm256_cmp_pd(_mm256_mul_pd(_mm256_add_pd(e, h), _mm256_set1_pd(0.5)), x, _CMP_EQ_OQ));
  }
  // Ordered compares: a NaN neither moves nor lies above.
  const __m256i moves = _mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_NEQ_OQ));
  const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_GT_OQ));
  const __m256i step = step_block<Mode>(sign_lanes(_mm256_castpd_si256(x)), moves, up, tie);
  return _mm_castsi128_ps(_mm_add_epi32(bits, narrow_lanes(step)));
}

// Four 64-bit integers as split_64 splits them.
template <class S>
inline void split_64_block(__m256i x, __m256d& r, __m256d& err) {
  constexpr bool is_signed = static_cast<S>(-1) < 0;
  const __m256i u =
      is_signed ? _mm256_xor_si256(x, _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{1} << 63))) : x;
  const __m256i hi = _mm256_or_si256(_mm256_srli_epi64(u, 32), _mm256_set1_epi64x(0x4530000000000000));
  const __m256i lo = _mm256_blend_epi32(u, _mm256_set1_epi64x(0x4330000000000000), 0xaa);
  const __m256d a = _mm256_sub_pd(_mm256_castsi256_pd(hi), _mm256_set1_pd(is_signed ? 0x1p84 + 0x1p63 : 0x1p84));
  const __m256d b = _mm256_sub_pd(_mm256_castsi256_pd(lo), _mm256_set1_pd(0x1p52));
  r = _mm256_add_pd(a, b);
  err = _mm256_sub_pd(b, _mm256_sub_pd(r, a));
}

// Four elements of the integer source S from p, under Mode, as int_lane converts them.
template <class S, class D, RoundingMode::Value Mode>
inline auto int_block(const std::byte* p) {
  if constexpr (sizeof(S) == 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m256d c;
    if constexpr (std::is_signed_v<S>) {
      c = _mm256_cvtepi32_pd(v);
    } else {
      // Moved into int32's range and back, exactly.
      c = _mm256_add_pd(_mm256_cvtepi32_pd(_mm_xor_si128(v, _mm_set1_epi32(static_cast<int>(0x80000000u)))),
                        _mm256_set1_pd(0x1p31));
    }
    return f64_to_f32_block<Mode>(c);
  } else {
    __m256d r, err;
    split_64_block<S>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), r, err);
    const __m256i bits = _mm256_castpd_si256(r);
    const __m256d zero = _mm256_setzero_pd();
    const __m256i moves = _mm256_castpd_si256(_mm256_cmp_pd(err, zero, _CMP_NEQ_OQ));
    const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(err, zero, _CMP_GT_OQ));
    if constexpr (std::is_same_v<D, f64>) {
      __m256i tie = _mm256_setzero_si256();
      if constexpr (Mode == RoundingMode::NearestAway) {
        const __m256d h = _mm256_castsi256_pd(_mm256_add_epi64(bits, _mm256_set1_epi64x(1)));
        tie = _mm256_castpd_si256(
            _mm256_cmp_pd(err, _mm256_mul_pd(_mm256_sub_pd(h, r), _mm256_set1_pd(0.5)), _CMP_EQ_OQ));
      }
      return _mm256_castsi256_pd(_mm256_add_epi64(bits, step_block<Mode>(sign_lanes(bits), moves, up, tie)));
    } else {
      // Rounded to odd in binary64 first, as int_lane does.
      const __m256i one = _mm256_set1_epi64x(1);
      const __m256i even = _mm256_cmpeq_epi64(_mm256_and_si256(bits, one), _mm256_setzero_si256());
      const __m256i outward = _mm256_xor_si256(up, sign_lanes(bits));
      const __m256i step = _mm256_sub_epi64(_mm256_and_si256(outward, _mm256_set1_epi64x(2)), one);
      const __m256i odd = _mm256_add_epi64(bits, _mm256_and_si256(_mm256_and_si256(moves, even), step));
      return f64_to_f32_block<Mode>(_mm256_castsi256_pd(odd));
    }
  }
}

// Four elements of S from p under Mode.
template <class S, class D, RoundingMode::Value Mode>
inline auto group_block(const std::byte* p) {
  if constexpr (std::is_same_v<S, f64>) {
    return f64_to_f32_block<Mode>(_mm256_loadu_pd(reinterpret_cast<const double*>(p)));
  } else {
    return int_block<S, D, Mode>(p);
  }
}

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n) {
  constexpr std::size_t kGroup = 4;
  constexpr std::size_t kGroups = kFloatTargetBlock / kGroup;
  using V = decltype(group_block<S, D, Mode>(source));
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    V y[kGroups];
    int leave = 0;
    for (std::size_t k = 0; k < kGroups; ++k) {
      const std::byte* p = source + (start + k * kGroup) * sizeof(S);
      y[k] = group_block<S, D, Mode>(p);
      if constexpr (std::is_same_v<S, f64> && Rule == RangeRule::Check) {
        // Both masks' lanes are in element order, so their sign bits pair up.
        const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(p));
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const __m128 y_infinite = _mm_cmpeq_ps(_mm_and_ps(y[k], magnitude), _mm_set1_ps(__builtin_inff()));
        const __m256d x_finite =
            _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), _mm256_set1_pd(__builtin_inf()), _CMP_LT_OQ);
        leave |= _mm_movemask_ps(y_infinite) & _mm256_movemask_pd(x_finite);
      }
    }
    if (leave != 0) break;
    for (std::size_t k = 0; k < kGroups; ++k) {
      std::byte* out = target + (start + k * kGroup) * sizeof(D);
      if constexpr (std::is_same_v<D, f64>) {
        _mm256_storeu_pd(reinterpret_cast<double*>(out), y[k]);
      } else {
        _mm_storeu_ps(reinterpret_cast<float*>(out), y[k]);
      }
    }
  }
  return start;
}

#else  // the portable level: the scalar forms, element by element

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n) {
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    const std::byte* in = source + start * sizeof(S);
    D out[kFloatTargetBlock];
    // In an integer as wide as the target's lanes, which the vectoriser reduces.
    std::uint32_t leave = 0;
    for (std::size_t j = 0; j < kFloatTargetBlock; ++j) {
      const S x = load_element<S>(in, j);
      if constexpr (std::is_same_v<S, f64>) {
        const float y = f64_to_f32_lane<Mode>(x);
        if constexpr (Rule == RangeRule::Check)
          leave |= (__builtin_fabsf(y) == __builtin_inff()) & (__builtin_fabs(x) != __builtin_inf());
        out[j] = y;
      } else {
        out[j] = int_lane<S, D, Mode>(x);
      }
    }
    if (leave != 0) break;
    __builtin_memcpy(target + start * sizeof(D), out, sizeof out);
  }
  return start;
}

#endif

}  // namespace float_target_loop

template <class S, class D, RoundingMode::Value Mode>
LoopEnd int_to_float_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<S, D, Mode, RangeRule::Clamp>(source, target, n);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <RoundingMode::Value Mode, RangeRule Rule>
LoopEnd f64_to_f32_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<f64, f32, Mode, Rule>(source, target, n);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

// The four modes of the integer pairs into float32 and float64, and of float64 -> float32 under
// Check and Clamp, for the units' instantiation lists (inside their namespace).
#define TESSALINE_DIRECTED_MODES(X, ...) \
  X(__VA_ARGS__, TowardsZero)            \
  X(__VA_ARGS__, TowardsPositive) X(__VA_ARGS__, TowardsNegative) X(__VA_ARGS__, NearestAway)
#define TESSALINE_INT_TO_FLOAT_MODE(S, D, MODE) \
  template LoopEnd int_to_float_blocks<S, D, RoundingMode::MODE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_INT_TO_FLOAT_INSTANCES(S, D) TESSALINE_DIRECTED_MODES(TESSALINE_INT_TO_FLOAT_MODE, S, D)
#define TESSALINE_F64_TO_F32_MODE(RULE, MODE) \
  template LoopEnd f64_to_f32_blocks<RoundingMode::MODE, RangeRule::RULE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_F64_TO_F32_INSTANCES                       \
  TESSALINE_DIRECTED_MODES(TESSALINE_F64_TO_F32_MODE, Check) \
  TESSALINE_DIRECTED_MODES(TESSALINE_F64_TO_F32_MODE, Clamp)
// The integer pairs into float16 are left to the element rule.
#define TESSALINE_UNLESS_TO_FLOAT16_f16(...)
#define TESSALINE_UNLESS_TO_FLOAT16_f32(...) __VA_ARGS__
#define TESSALINE_UNLESS_TO_FLOAT16_f64(...) __VA_ARGS__
