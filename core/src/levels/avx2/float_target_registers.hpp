// The floating targets' block loops at x86-64-v3, written out with intrinsics: the rule of the
// scalar forms (float_target_lanes.hpp), eight binary32 or four binary64 lanes at a time (left to
// itself the vectoriser keeps the lanes of mixed widths scalar); float_target_loops.hpp has the
// entry points, which take them. Deliberately without #pragma once: the x86-64-v3 unit generated
// for them (core/CMakeLists.txt) includes it inside its own namespace (see level_unit.hpp).
#if !defined(TESSALINE_FLOAT_TARGET_REGISTERS)
#define TESSALINE_FLOAT_TARGET_REGISTERS

#include "levels/level_prelude.hpp"
#include "rules/step_from_nearest.hpp"
#include "levels/float_target_loops.hpp"

namespace float_target_loop {

// The same rule as the scalar forms, the flags as lane masks (all ones or zero), so a step of one
// in magnitude is an add or a subtract of a mask (step_block). The 32-bit integers are split in
// binary32 lanes, eight at a time; int64 and uint64 into float32 take the float32 bits from r's
// binary64 pattern instead of a step (see int64_block). With a map, the entries' targets are
// picked in the source's lane width (MapLanes, avx2/ops.hpp) and blended into the converted lanes.

inline __m256i sign_lanes_64(__m256i v) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), v); }

// Four float64 elements under Mode; r has x's sign.
template <RoundingMode::Value Mode>
inline __m128 f64_to_f32_block(__m256d x) {
  const __m128 r = _mm256_cvtpd_ps(x);
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else {
    const __m256d e = _mm256_cvtps_pd(r);
    const __m128i bits = _mm_castps_si128(r);
    if constexpr (Mode == RoundingMode::NearestAway) {
      // Equal to the midpoint of r and its outward neighbour h (exact, as in f64_to_f32_lane): a
      // NaN never is, nor is anything when r or h is an infinity.
      const __m256d h = _mm256_cvtps_pd(_mm_castsi128_ps(_mm_add_epi32(bits, _mm_set1_epi32(1))));
      const __m256d tie = _mm256_cmp_pd(_mm256_mul_pd(_mm256_add_pd(e, h), _mm256_set1_pd(0.5)), x, _CMP_EQ_OQ);
      return _mm_castsi128_ps(_mm_sub_epi32(bits, low_halves(_mm256_castpd_si256(tie))));
    } else {
      // Ordered compares: a NaN neither moves nor lies above.
      const __m256i moves = _mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_NEQ_OQ));
      const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_GT_OQ));
      const __m256i step = step_block<Mode, 64>(sign_lanes_64(_mm256_castpd_si256(x)), moves, up);
      return _mm_castsi128_ps(_mm_add_epi32(bits, low_halves(step)));
    }
  }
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

// Four 64-bit integers under Mode, as int_lane converts them.
template <class S, class D, RoundingMode::Value Mode>
inline auto int64_block(__m256i x) {
  __m256d r, err;
  split_64_block<S>(x, r, err);
  const __m256i bits = _mm256_castpd_si256(r);
  [[maybe_unused]] const __m256d zero = _mm256_setzero_pd();
  if constexpr (std::is_same_v<D, f64>) {
    if constexpr (Mode == RoundingMode::NearestEven) {
      return r;
    } else if constexpr (Mode == RoundingMode::NearestAway) {
      // Twice the rest equal to the spacing to the outward neighbour (both exact); never for a
      // zero r, whose rest is zero.
      const __m256d h = _mm256_castsi256_pd(_mm256_add_epi64(bits, ones<64>()));
      const __m256d tie = _mm256_cmp_pd(_mm256_add_pd(err, err), _mm256_sub_pd(h, r), _CMP_EQ_OQ);
      return _mm256_castsi256_pd(_mm256_sub_epi64(bits, _mm256_castpd_si256(tie)));
    } else {
      const __m256i moves = _mm256_castpd_si256(_mm256_cmp_pd(err, zero, _CMP_NEQ_OQ));
      const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(err, zero, _CMP_GT_OQ));
      const __m256i negative = std::is_signed_v<S> ? sign_lanes_64(x) : _mm256_setzero_si256();
      return _mm256_castsi256_pd(_mm256_add_epi64(bits, step_block<Mode, 64>(negative, moves, up)));
    }
  } else if constexpr (Mode != RoundingMode::NearestEven) {
    // x rounds as t does, t being r or, where x lies on the side of r away from which the mode
    // rounds (inward for truncation and the nearest values, outward for rounding up in
    // magnitude), r's neighbour on that side: no float32 value and no midpoint of two lies
    // strictly between t and x, as both are binary64 values. Every t but zero is a normal float32
    // magnitude, so its low 29 significand bits are what float32 drops: cleared, they truncate;
    // with all of them added first, the magnitude rounds up; at a midpoint (2^28), one more makes
    // the nearest conversion round outward.
    const __m256i dropped = _mm256_set1_epi64x(0x1fffffff);
    const __m256d product = _mm256_mul_pd(err, r);
    const __m256i inward = _mm256_castpd_si256(_mm256_cmp_pd(product, zero, _CMP_LT_OQ));
    if constexpr (Mode == RoundingMode::TowardsZero || Mode == RoundingMode::NearestAway) {
      const __m256i t = _mm256_add_epi64(bits, inward);
      if constexpr (Mode == RoundingMode::TowardsZero) {
        return _mm256_cvtpd_ps(_mm256_castsi256_pd(_mm256_andnot_si256(dropped, t)));
      } else {
        const __m256i tie = _mm256_cmpeq_epi64(_mm256_and_si256(t, dropped), _mm256_set1_epi64x(0x10000000));
        return _mm256_cvtpd_ps(_mm256_castsi256_pd(_mm256_sub_epi64(t, tie)));
      }
    } else {
      // Towards positive rounds up in magnitude where x is positive and truncates elsewhere;
      // towards negative the other way round.
      const __m256i outward = _mm256_castpd_si256(_mm256_cmp_pd(product, zero, _CMP_GT_OQ));
      const __m256i negative = std::is_signed_v<S> ? sign_lanes_64(x) : _mm256_setzero_si256();
      const __m256i away =
          Mode == RoundingMode::TowardsPositive ? _mm256_xor_si256(negative, _mm256_set1_epi64x(-1)) : negative;
      const __m256i t = _mm256_blendv_epi8(_mm256_add_epi64(bits, inward), _mm256_sub_epi64(bits, outward), away);
      const __m256i up = _mm256_add_epi64(t, _mm256_and_si256(away, dropped));
      return _mm256_cvtpd_ps(_mm256_castsi256_pd(_mm256_andnot_si256(dropped, up)));
    }
  } else {
    // Nearest-even rounds to odd in binary64 first, as int_lane does: an inexact r becomes its
    // neighbour towards x when that is odd, else stays, so (r - [x lies inward of r]) | 1 in its
    // bits; x lies inward where the rest's sign differs from r's.
    const __m256i inward = _mm256_srli_epi64(_mm256_xor_si256(_mm256_castpd_si256(err), bits), 63);
    const __m256i moved = _mm256_or_si256(_mm256_sub_epi64(bits, inward), ones<64>());
    const __m256d odd = _mm256_blendv_pd(r, _mm256_castsi256_pd(moved), _mm256_cmp_pd(err, zero, _CMP_NEQ_OQ));
    return f64_to_f32_block<Mode>(odd);
  }
}

// Eight 32-bit integers as r + err in binary32, as split_64 does it in binary64: the halves
// hi * 2^16 and lo (below 2^16) are exact, and |hi * 2^16| > lo whenever hi is not zero.
template <class S>
inline void split_32_block(__m256i x, __m256& r, __m256& err) {
  const __m256i hi = std::is_signed_v<S> ? _mm256_srai_epi32(x, 16) : _mm256_srli_epi32(x, 16);
  const __m256 a = _mm256_mul_ps(_mm256_cvtepi32_ps(hi), _mm256_set1_ps(0x1p16f));
  const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(x, _mm256_set1_epi32(0xffff)));
  r = _mm256_add_ps(a, b);
  err = _mm256_sub_ps(b, _mm256_sub_ps(r, a));
}

// Eight 32-bit integers to float32 under Mode.
template <class S, RoundingMode::Value Mode>
inline __m256 int32_block(__m256i x) {
  if constexpr (Mode == RoundingMode::NearestEven && std::is_signed_v<S>) {
    return _mm256_cvtepi32_ps(x);
  } else {
    __m256 r, err;
    split_32_block<S>(x, r, err);
    const __m256i bits = _mm256_castps_si256(r);
    [[maybe_unused]] const __m256 zero = _mm256_setzero_ps();
    if constexpr (Mode == RoundingMode::NearestEven) {
      return r;
    } else if constexpr (Mode == RoundingMode::NearestAway) {
      // As in int64_block: r is 2^31 or 2^32 at most, so its outward neighbour is finite.
      const __m256 h = _mm256_castsi256_ps(_mm256_add_epi32(bits, ones<32>()));
      const __m256 tie = _mm256_cmp_ps(_mm256_add_ps(err, err), _mm256_sub_ps(h, r), _CMP_EQ_OQ);
      return _mm256_castsi256_ps(_mm256_sub_epi32(bits, _mm256_castps_si256(tie)));
    } else {
      const __m256i moves = _mm256_castps_si256(_mm256_cmp_ps(err, zero, _CMP_NEQ_OQ));
      const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(err, zero, _CMP_GT_OQ));
      const __m256i negative = std::is_signed_v<S> ? _mm256_srai_epi32(x, 31) : _mm256_setzero_si256();
      return _mm256_castsi256_ps(_mm256_add_epi32(bits, step_block<Mode, 32>(negative, moves, up)));
    }
  }
}

// One group of S (eight 32-bit or four 64-bit elements) under Mode.
template <class S, class D, RoundingMode::Value Mode, class In>
inline auto group_block(In x) {
  if constexpr (std::is_same_v<S, f64>) {
    return f64_to_f32_block<Mode>(x);
  } else if constexpr (sizeof(S) == 4) {
    return int32_block<S, Mode>(x);
  } else {
    return int64_block<S, D, Mode>(x);
  }
}

template <class S>
inline auto load_group(const std::byte* p) {
  if constexpr (std::is_same_v<S, f64>) {
    return _mm256_loadu_pd(reinterpret_cast<const double*>(p));
  } else {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
}
inline void store_group(std::byte* p, __m256 y) { _mm256_storeu_ps(reinterpret_cast<float*>(p), y); }
inline void store_group(std::byte* p, __m256d y) { _mm256_storeu_pd(reinterpret_cast<double*>(p), y); }
inline void store_group(std::byte* p, __m128 y) { _mm_storeu_ps(reinterpret_cast<float*>(p), y); }

// Whether a finite float64 becomes an infinity in float32 under Mode, as lane masks: its magnitude
// reaches the midpoint above float32's largest value under the nearest modes, it lies beyond that
// largest value on the side a directed mode rounds away from (towards zero never overflows).
template <RoundingMode::Value Mode>
inline __m256i overflows(__m256d x) {
  constexpr double largest = 0x1.fffffep127;
  const __m256d infinity = _mm256_set1_pd(__builtin_inf());
  __m256d beyond;
  if constexpr (Mode == RoundingMode::TowardsPositive) {
    beyond =
        _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(largest), _CMP_GT_OQ), _mm256_cmp_pd(x, infinity, _CMP_LT_OQ));
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    beyond = _mm256_and_pd(_mm256_cmp_pd(x, _mm256_set1_pd(-largest), _CMP_LT_OQ),
                           _mm256_cmp_pd(x, _mm256_sub_pd(_mm256_setzero_pd(), infinity), _CMP_GT_OQ));
  } else {
    static_assert(Mode == RoundingMode::NearestEven || Mode == RoundingMode::NearestAway);
    const __m256d magnitude = _mm256_andnot_pd(_mm256_set1_pd(-0.0), x);
    beyond = _mm256_and_pd(_mm256_cmp_pd(magnitude, _mm256_set1_pd(0x1.ffffffp127), _CMP_GE_OQ),
                           _mm256_cmp_pd(magnitude, infinity, _CMP_LT_OQ));
  }
  return _mm256_castpd_si256(beyond);
}

// Whole blocks of S to D under Mode and Rule, with a map of Entries entries (0: none). Loads a few
// groups at a time before the arithmetic on them, so that they are in flight together, and the
// groups written out (no loop over an array of registers, which the compiler keeps on the stack).
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n,
                   [[maybe_unused]] const BlockMapOf<S, D>* map) {
  constexpr std::size_t kLanes = sizeof(S) == 4 ? 8 : 4;
  constexpr std::size_t kGroups = kFloatTargetBlock / kLanes;
  // Groups loaded at a time: more would keep more registers live than there are.
  constexpr std::size_t kBatch = 4;
  // Only a float64 element under Check can make a block leave, and not towards zero.
  constexpr bool can_leave = std::is_same_v<S, f64> && Rule == RangeRule::Check && Mode != RoundingMode::TowardsZero;
  using In = decltype(load_group<S>(source));
  [[maybe_unused]] const auto registers =
      map_lanes<MapKey<S>, Entries>(map, [](MapBits<D> t) { return static_cast<long long>(t); });
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    const std::byte* in = source + start * sizeof(S);
    std::byte* out = target + start * sizeof(D);
    if constexpr (can_leave) {
      // A block is written whole or not at all, so it is tested before it is converted. An
      // element that overflows is rare, and only then does the map's test follow.
      __m256i beyond = _mm256_setzero_si256();
#pragma GCC unroll 8
      for (std::size_t k = 0; k < kGroups; ++k)
        beyond = _mm256_or_si256(beyond, overflows<Mode>(load_group<S>(in + k * kLanes * sizeof(S))));
      if (!_mm256_testz_si256(beyond, beyond)) {
        if constexpr (Entries == 0) {
          break;
        } else {
          __m256i unmapped = _mm256_setzero_si256();
          for (std::size_t k = 0; k < kGroups; ++k) {
            const In x = load_group<S>(in + k * kLanes * sizeof(S));
            __m256i picked, hit;
            registers.pick(as_lanes(x), picked, hit);
            unmapped = _mm256_or_si256(unmapped, _mm256_andnot_si256(hit, overflows<Mode>(x)));
          }
          if (!_mm256_testz_si256(unmapped, unmapped)) break;
        }
      }
    }
#pragma GCC unroll 2
    for (std::size_t g = 0; g < kGroups; g += kBatch) {
      In x[kBatch];
#pragma GCC unroll 4
      for (std::size_t k = 0; k < kBatch; ++k) x[k] = load_group<S>(in + (g + k) * kLanes * sizeof(S));
#pragma GCC unroll 4
      for (std::size_t k = 0; k < kBatch; ++k) {
        auto y = group_block<S, D, Mode>(x[k]);
        if constexpr (Entries != 0) {
          __m256i picked, hit;
          registers.pick(as_lanes(x[k]), picked, hit);
          y = blend_picked(y, picked, hit);
        }
        store_group(out + (g + k) * kLanes * sizeof(D), y);
      }
    }
  }
  return start;
}

}  // namespace float_target_loop

#endif  // TESSALINE_FLOAT_TARGET_REGISTERS
