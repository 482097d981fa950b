// The float-to-integer block loops of the targets of up to 32 bits at the x86-64-v3 level, under
// every mode and rule, without a map and with a short one, written out with intrinsics: left to
// itself the vectoriser handles the mixed lane widths badly; LevelTraits::kHasRegisterBlocks
// (avx2/traits.hpp) sends those pairs here. Deliberately without #pragma once: the avx2 unit
// (float32, float64) and the f16c::v3 unit (float16, widened by F16C) include it inside their
// namespace, in its unnamed namespace, where float_to_int_loops.hpp declares register_blocks.
//
// A block of kFloatIntBlock elements is loaded whole, rounded, given the map's targets, tested
// and converted to 32-bit lanes in registers; only when no lane is for the element rule is it
// narrowed and stored, so a failing element is always met by the element rule. The lanes convert
// by vcvttps2dq (binary32 lanes: float16, float32) and vcvttpd2dq (binary64 lanes: float64);
// uint32 beyond 2^31 in two halves in binary32, and from binary64 as the low dword of
// r + 1.5 * 2^52, whose last 32 significand bits are r modulo 2^32 (exact while |r| < 2^51).
// Narrowing by saturating packs is exact for values inside the target, and for the residues of
// Wrap once they are masked to the target's bits (then unsigned packs).
#if !defined(TESSALINE_FLOAT_TO_INT_REGISTERS)
#define TESSALINE_FLOAT_TO_INT_REGISTERS

#include "rules/rounding.hpp"
#include "levels/level_prelude.hpp"

namespace float_to_int_registers {

static_assert(kFloatIntBlock == 32);

// A short map of W (binary32 or binary64) elements in registers (MapLanes, avx2/ops.hpp). Where
// W holds every target exactly (the 8- and 16-bit targets, and every target of up to 32 bits from
// binary64) the targets are values of W that replace the rounded values of the lanes the map
// takes, and such a lane is then a plain value of D for every later step; a 32-bit target from
// binary32 replaces the converted lane's bits instead, and the lanes it takes leave no block.
template <class W, class D>
inline constexpr bool kMapsValues = sizeof(W) == 8 || sizeof(D) < 4;

template <class W, class D, std::size_t Entries, class Map>
auto map_of_lanes(const Map* map) {
  if constexpr (kMapsValues<W, D>) {
    using Bits = std::conditional_t<sizeof(W) == 8, long long, int>;
    return map_lanes<W, Entries>(map, [](auto t) {
      return static_cast<long long>(__builtin_bit_cast(Bits, static_cast<W>(t)));
    });
  } else {
    return map_lanes<W, Entries>(map, [](auto t) { return static_cast<long long>(static_cast<int>(t)); });
  }
}

template <class W, class D, std::size_t Entries>
using MapOfLanes = decltype(map_of_lanes<W, D, Entries>(static_cast<const BlockMap<W, MapBits<D>>*>(nullptr)));

// Nearest-away for the integer targets in fewer instructions than round_block: with d = x - t,
// t = trunc(x) (d exact), x + d = t + 2d is exact, and truncates to t moved away from zero
// exactly when |d| >= 1/2 (from 2^23 on, 2^52 in binary64, d is 0). Returns x + d, which only
// truncates to the rounded value; its zeros may have lost the sign of x, which no integer sees.
// An infinity's d is a NaN: with Infinite the max turns it into -1, so the infinity stays one,
// else the lane becomes a NaN (for the rules under which an infinity leaves its block anyway).
inline __m256 truncated(__m256 x) { return _mm256_round_ps(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
inline __m256d truncated(__m256d x) { return _mm256_round_pd(x, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
template <bool Infinite>
inline __m256 away_sum(__m256 x) {
  const __m256 d = _mm256_sub_ps(x, truncated(x));
  return _mm256_add_ps(x, Infinite ? _mm256_max_ps(d, _mm256_set1_ps(-1.0f)) : d);
}
template <bool Infinite>
inline __m256d away_sum(__m256d x) {
  const __m256d d = _mm256_sub_pd(x, truncated(x));
  return _mm256_add_pd(x, Infinite ? _mm256_max_pd(d, _mm256_set1_pd(-1.0)) : d);
}

// x rounded under Mode, as the integer targets see it (a zero's sign aside).
template <RoundingMode::Value Mode, class V>
inline V integral_for_integers(V x) {
  if constexpr (Mode != RoundingMode::NearestAway) {
    return round_block<Mode>(x);
  } else {
    return truncated(away_sum<true>(x));
  }
}

// Check and Clamp on q whose truncation is the rounded value (x + d under nearest-away), with lo
// - 1 and hi + 1 exact in q's type: the truncation lies in [lo, hi] exactly when q lies in
// (lo - 1, hi + 1), and q pulled into [lo, hi] truncates to it pulled in. Returns q, pulled in
// under Clamp; the lanes for the element rule go to `fail`.
template <class D, RangeRule Rule>
inline __m256 range_of_sum(__m256 q, __m256& fail) {
  using R = TargetRange<D, float>;
  if constexpr (Rule == RangeRule::Check) {
    fail = _mm256_or_ps(_mm256_cmp_ps(q, _mm256_set1_ps(R::lo - 1), _CMP_NGT_UQ),
                        _mm256_cmp_ps(q, _mm256_set1_ps(R::hi + 1), _CMP_NLT_UQ));
    return q;
  } else {
    fail = _mm256_cmp_ps(q, q, _CMP_UNORD_Q);
    return _mm256_min_ps(_mm256_max_ps(q, _mm256_set1_ps(R::lo)), _mm256_set1_ps(R::hi));
  }
}
template <class D, RangeRule Rule>
inline __m256d range_of_sum(__m256d q, __m256d& fail) {
  using R = TargetRange<D, double>;
  if constexpr (Rule == RangeRule::Check) {
    fail = _mm256_or_pd(_mm256_cmp_pd(q, _mm256_set1_pd(R::lo - 1), _CMP_NGT_UQ),
                        _mm256_cmp_pd(q, _mm256_set1_pd(R::hi + 1), _CMP_NLT_UQ));
    return q;
  } else {
    fail = _mm256_cmp_pd(q, q, _CMP_UNORD_Q);
    return _mm256_min_pd(_mm256_max_pd(q, _mm256_set1_pd(R::lo)), _mm256_set1_pd(R::hi));
  }
}

// An integral binary32 r in [-2^31, 2^32) modulo 2^32: vcvttps2dq gives 0x80000000 from 2^31 on,
// where r - 2^31 (exact there) converts to the remaining bits.
inline __m256i low_32_bits(__m256 r) {
  const __m256 upper = _mm256_cmp_ps(r, _mm256_set1_ps(0x1p31f), _CMP_GE_OQ);
  const __m256i direct = _mm256_cvttps_epi32(r);
  const __m256i moved = _mm256_cvttps_epi32(_mm256_sub_ps(r, _mm256_set1_ps(0x1p31f)));
  return _mm256_or_si256(direct, _mm256_and_si256(moved, _mm256_castps_si256(upper)));
}

// Four registers of eight 32-bit lanes, in element order, narrowed to D and stored. With Wrap
// the lanes hold residues modulo 2^32 and only D's bits are kept, which the unsigned packs of D's
// width keep exactly; else every lane lies in D.
template <class D, RangeRule Rule>
inline void store_lanes(std::byte* out, const __m256i (&y)[4]) {
  if constexpr (sizeof(D) == 4) {
    for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32 * k), y[k]);
  } else if constexpr (Rule == RangeRule::Wrap) {
    __m256i v[4];
    for (int k = 0; k < 4; ++k) v[k] = _mm256_and_si256(y[k], _mm256_set1_epi32(sizeof(D) == 1 ? 0xff : 0xffff));
    store_narrowed<std::make_unsigned_t<D>>(out, v);
  } else {
    store_narrowed<D>(out, y);
  }
}

// Eight elements of a binary32 block, from float32 or (widened by F16C) float16.
template <class S>
inline __m256 load_binary32(const std::byte* in, int k) {
  if constexpr (std::is_same_v<S, f16>) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k)));
  } else {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(in) + 8 * k);
  }
}

// One register of binary32 lanes: its 32-bit lanes, and the lanes for the element rule added to
// `leave` (a NaN; under Check a value outside D; under Wrap one outside (-2^31, 2^31), for uint32
// outside [-2^31, 2^32)).
template <class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
inline __m256i binary32_lanes(__m256 x, const MapOfLanes<float, D, Entries>& map, __m256& leave) {
  using R = TargetRange<D, float>;
  constexpr bool wide = sizeof(D) == 4;
  // Under nearest-away the lanes that are only truncated keep x + d (see away_sum): the narrow
  // targets, whose lo - 1 and hi + 1 binary32 holds, and every target but uint32 under Wrap.
  if constexpr (Mode == RoundingMode::NearestAway && Rule != RangeRule::Wrap && !wide) {
    __m256 q = away_sum<Rule == RangeRule::Clamp>(x);
    if constexpr (Entries != 0) q = map.blend_into(x, q);
    __m256 fail;
    const __m256i y = _mm256_cvttps_epi32(range_of_sum<D, Rule>(q, fail));
    leave = _mm256_or_ps(leave, fail);
    return y;
  }
  constexpr bool wrap_truncated = Rule == RangeRule::Wrap && !std::is_same_v<D, u32>;
  __m256 r;
  if constexpr (Mode == RoundingMode::NearestAway && wrap_truncated) {
    r = away_sum<false>(x);
  } else {
    r = integral_for_integers<Mode>(x);
  }
  if constexpr (Entries != 0 && !wide) r = map.blend_into(x, r);
  __m256 fail;
  __m256i y;
  if constexpr (!wrap_truncated && Rule == RangeRule::Wrap) {
    fail = _mm256_or_ps(_mm256_cmp_ps(r, _mm256_set1_ps(-0x1p31f), _CMP_NGE_UQ),
                        _mm256_cmp_ps(r, _mm256_set1_ps(0x1p32f), _CMP_NLT_UQ));
    y = low_32_bits(r);
  } else if constexpr (wrap_truncated) {
    // The residue of r in (-2^31, 2^31) is its int32 (its truncation); every other lane (a NaN,
    // an infinity, and -2^31 itself) converts to 0x80000000, which leaves the block to the
    // element rule.
    y = _mm256_cvttps_epi32(r);
    fail = _mm256_castsi256_ps(_mm256_cmpeq_epi32(y, _mm256_set1_epi32(std::numeric_limits<int>::min())));
  } else {
    // r pulled into [lo, hi] (a NaN becomes lo): for an integral r that changes it exactly when
    // r lies outside D.
    const __m256 pulled = _mm256_min_ps(_mm256_max_ps(r, _mm256_set1_ps(R::lo)), _mm256_set1_ps(R::hi));
    fail = Rule == RangeRule::Check ? _mm256_cmp_ps(pulled, r, _CMP_NEQ_UQ) : _mm256_cmp_ps(r, r, _CMP_UNORD_Q);
    y = std::is_same_v<D, u32> ? low_32_bits(pulled) : _mm256_cvttps_epi32(pulled);
    if constexpr (Rule == RangeRule::Clamp && !R::hi_is_max) {
      // hi is below max D, which binary32 does not hold: the lanes from above_max on get max D.
      const __m256 above = _mm256_cmp_ps(r, _mm256_set1_ps(R::above_max), _CMP_GE_OQ);
      y = _mm256_blendv_epi8(y, _mm256_set1_epi32(static_cast<int>(std::numeric_limits<D>::max())),
                             _mm256_castps_si256(above));
    }
  }
  if constexpr (Entries != 0 && wide) {
    __m256i picked, hit;
    map.pick(x, picked, hit);
    y = blend_picked(y, picked, hit);
    fail = _mm256_andnot_ps(_mm256_castsi256_ps(hit), fail);
  }
  leave = _mm256_or_ps(leave, fail);
  return y;
}

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t binary32_blocks(const std::byte* source, std::byte* target, std::size_t n,
                            const BlockMapOf<S, D>* map_of_run) {
  const auto map = map_of_lanes<float, D, Entries>(map_of_run);
  std::size_t start = 0;
  for (; start + kFloatIntBlock <= n; start += kFloatIntBlock) {
    const std::byte* in = source + start * sizeof(S);
    prefetch_ahead(source, start * sizeof(S), kFloatIntBlock * sizeof(S), n * sizeof(S));
    // The loads first, so that they are all in flight before the arithmetic waits on any.
    __m256 x[4];
    for (int k = 0; k < 4; ++k) x[k] = load_binary32<S>(in, k);
    __m256 leave = _mm256_setzero_ps();
    __m256i y[4];
    for (int k = 0; k < 4; ++k) y[k] = binary32_lanes<D, Mode, Rule, Entries>(x[k], map, leave);
    if (!_mm256_testz_ps(leave, leave)) break;
    store_lanes<D, Rule>(target + start * sizeof(D), y);
  }
  return start;
}

// One register of binary64 lanes, rounded, mapped (binary64 holds every target of up to 32
// bits) and tested like the binary32 lanes (uint32 under Wrap against |r| < 2^51): its four
// 32-bit lanes.
template <class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
inline __m128i binary64_lanes(__m256d x, const MapOfLanes<double, D, Entries>& map, __m256d& leave) {
  using R = TargetRange<D, double>;
  static_assert(R::hi_is_max);
  // uint32 is the low dword of r + 1.5 * 2^52 (r integral), and so are its residues under Wrap;
  // the rest converts by vcvttpd2dq, under nearest-away straight from x + d (see away_sum).
  __m256d fail;
  if constexpr (std::is_same_v<D, u32>) {
    __m256d r = integral_for_integers<Mode>(x);
    if constexpr (Entries != 0) r = map.blend_into(x, r);
    if constexpr (Rule == RangeRule::Wrap) {
      fail = _mm256_cmp_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), r), _mm256_set1_pd(0x1p51), _CMP_NLT_UQ);
    } else {
      const __m256d pulled = _mm256_min_pd(_mm256_max_pd(r, _mm256_set1_pd(R::lo)), _mm256_set1_pd(R::hi));
      fail = Rule == RangeRule::Check ? _mm256_cmp_pd(pulled, r, _CMP_NEQ_UQ) : _mm256_cmp_pd(r, r, _CMP_UNORD_Q);
      r = pulled;
    }
    leave = _mm256_or_pd(leave, fail);
    const __m256i t = _mm256_castpd_si256(_mm256_add_pd(r, _mm256_set1_pd(0x1.8p52)));
    return low_halves(t);
  } else if constexpr (Rule == RangeRule::Wrap) {
    // As in binary32: the residue of r in (-2^31, 2^31) is its int32, every other lane converts
    // to 0x80000000 and leaves the block. For int32 that would also be a lane the map gives
    // min int32, so there r itself is tested against [-2^31, 2^31).
    __m256d r;
    if constexpr (Mode == RoundingMode::NearestAway) {
      r = away_sum<false>(x);
    } else {
      r = integral_for_integers<Mode>(x);
    }
    if constexpr (Entries != 0) r = map.blend_into(x, r);
    const __m128i y = _mm256_cvttpd_epi32(r);
    if constexpr (std::is_same_v<D, i32>) {
      fail = _mm256_or_pd(_mm256_cmp_pd(r, _mm256_set1_pd(-0x1p31), _CMP_NGE_UQ),
                          _mm256_cmp_pd(r, _mm256_set1_pd(0x1p31), _CMP_NLT_UQ));
    } else {
      const __m128i outside = _mm_cmpeq_epi32(y, _mm_set1_epi32(std::numeric_limits<int>::min()));
      fail = _mm256_castsi256_pd(_mm256_zextsi128_si256(outside));
    }
    leave = _mm256_or_pd(leave, fail);
    return y;
  } else if constexpr (Mode == RoundingMode::NearestAway) {
    __m256d q = away_sum<Rule == RangeRule::Clamp>(x);
    if constexpr (Entries != 0) q = map.blend_into(x, q);
    const __m128i y = _mm256_cvttpd_epi32(range_of_sum<D, Rule>(q, fail));
    leave = _mm256_or_pd(leave, fail);
    return y;
  } else {
    __m256d r = integral_for_integers<Mode>(x);
    if constexpr (Entries != 0) r = map.blend_into(x, r);
    const __m256d pulled = _mm256_min_pd(_mm256_max_pd(r, _mm256_set1_pd(R::lo)), _mm256_set1_pd(R::hi));
    fail = Rule == RangeRule::Check ? _mm256_cmp_pd(pulled, r, _CMP_NEQ_UQ) : _mm256_cmp_pd(r, r, _CMP_UNORD_Q);
    leave = _mm256_or_pd(leave, fail);
    return _mm256_cvttpd_epi32(pulled);
  }
}

template <class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t binary64_blocks(const std::byte* source, std::byte* target, std::size_t n,
                            const BlockMapOf<f64, D>* map_of_run) {
  const auto map = map_of_lanes<double, D, Entries>(map_of_run);
  std::size_t start = 0;
  for (; start + kFloatIntBlock <= n; start += kFloatIntBlock) {
    const double* in = reinterpret_cast<const double*>(source + start * sizeof(double));
    prefetch_ahead(source, start * sizeof(double), kFloatIntBlock * sizeof(double), n * sizeof(double));
    // The loads first, so that they are all in flight before the arithmetic waits on any.
    __m256d x[8];
    for (int k = 0; k < 8; ++k) x[k] = _mm256_loadu_pd(in + 4 * k);
    __m256d leave = _mm256_setzero_pd();
    __m128i q[8];
    for (int k = 0; k < 8; ++k) q[k] = binary64_lanes<D, Mode, Rule, Entries>(x[k], map, leave);
    // Every bit: a lane of Wrap's int32 test fills only half of its binary64 lane.
    if (!_mm256_testz_si256(_mm256_castpd_si256(leave), _mm256_castpd_si256(leave))) break;
    __m256i y[4];
    for (int k = 0; k < 4; ++k) y[k] = _mm256_set_m128i(q[2 * k + 1], q[2 * k]);
    store_lanes<D, Rule>(target + start * sizeof(D), y);
  }
  return start;
}

}  // namespace float_to_int_registers

// The hook of float_to_int_loops.hpp, for the pairs of LevelTraits::kHasRegisterBlocks.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t register_blocks(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>* map) {
  if constexpr (std::is_same_v<S, f64>) {
    return float_to_int_registers::binary64_blocks<D, Mode, Rule, Entries>(source, target, n, map);
  } else {
    return float_to_int_registers::binary32_blocks<S, D, Mode, Rule, Entries>(source, target, n, map);
  }
}

#endif  // TESSALINE_FLOAT_TO_INT_REGISTERS
