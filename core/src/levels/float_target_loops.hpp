// The block loops of the floating targets: integers to float32 and float64, and float64 to
// float32, without a map under the modes other than nearest-even and with a short map under every
// mode. Deliberately without include guard: each level's unit includes it inside its own
// namespace (see level_unit.hpp), after level_prelude.hpp and map_blend.hpp.
//
// Each element is rounded to nearest by the hardware (under the default rounding direction the
// engine's entry puts in place) and then takes at most the one step the element rule takes
// (rules/directed_rounding.hpp), decided by exact compares and done as an integer add on
// the bit pattern. An integer is split into two halves that the arithmetic holds exactly (binary64
// for the 64-bit sources, binary32 for the 32-bit ones); their sum is its nearest value and the
// error of that sum is exact too, so the element is known exactly without wider arithmetic. The
// scalar forms serve the portable level; at x86-64-v3 the block forms below them do the same with
// intrinsics, eight binary32 or four binary64 lanes at a time (left to itself the vectoriser keeps
// the lanes of mixed widths scalar). With a map, the entries' target bits replace the lanes whose
// element matches, the first matching entry winning. Only a block whose every element converts
// plainly is stored: a block holding a finite float64 that becomes an infinity under Check, and
// that the map does not take, is left to the element rule, which reports it.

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
  if constexpr (Mode == RoundingMode::NearestEven) {
    return r;
  } else {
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
  if constexpr (Mode == RoundingMode::NearestEven) {
    return static_cast<D>(x);  // one rounding
  } else if constexpr (sizeof(S) <= 4) {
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
// The block forms at x86-64-v3: the same rule as the scalar forms above, the flags as lane masks
// (all ones or zero), so a step of one in magnitude is an add or a subtract of a mask. The 32-bit
// integers are split in binary32 lanes, eight at a time; int64 and uint64 into float32 take the
// float32 bits from r's binary64 pattern instead of a step (see int64_block).

// Four 64-bit lanes' low halves as four 32-bit lanes, in order.
inline __m128i narrow_lanes(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

template <std::size_t LaneBits>
inline __m256i ones() {
  return LaneBits == 32 ? _mm256_set1_epi32(1) : _mm256_set1_epi64x(1);
}

// The step of step_bits under the three directed modes on 32- or 64-bit lanes: -1, 0 or +1.
// `negative` is the sign of r. negative | 1 is -1 for a negative r and +1 for a positive one,
// and a mask of all ones is -1 itself. (Nearest-away needs no such step: its loops test for the
// midpoint beyond r, which is the only place it steps.)
template <RoundingMode::Value Mode, std::size_t LaneBits>
inline __m256i step_block(__m256i negative, __m256i moves, __m256i up) {
  if constexpr (Mode == RoundingMode::TowardsPositive) {
    return _mm256_and_si256(_mm256_and_si256(moves, up), _mm256_or_si256(negative, ones<LaneBits>()));
  } else if constexpr (Mode == RoundingMode::TowardsNegative) {
    const __m256i positive = _mm256_xor_si256(negative, _mm256_set1_epi32(-1));
    return _mm256_and_si256(_mm256_andnot_si256(up, moves), _mm256_or_si256(positive, ones<LaneBits>()));
  } else {
    static_assert(Mode == RoundingMode::TowardsZero);
    return _mm256_andnot_si256(_mm256_xor_si256(up, negative), moves);
  }
}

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
      return _mm_castsi128_ps(_mm_sub_epi32(bits, narrow_lanes(_mm256_castpd_si256(tie))));
    } else {
      // Ordered compares: a NaN neither moves nor lies above.
      const __m256i moves = _mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_NEQ_OQ));
      const __m256i up = _mm256_castpd_si256(_mm256_cmp_pd(x, e, _CMP_GT_OQ));
      const __m256i step = step_block<Mode, 64>(sign_lanes_64(_mm256_castpd_si256(x)), moves, up);
      return _mm_castsi128_ps(_mm_add_epi32(bits, narrow_lanes(step)));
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

// The map's targets, in the lanes the group was converted in, where the map takes them: picked
// holds each lane's target bits in the source's lane width (the low half for a 64-bit source and
// a float32 target), hit is all ones there.
inline __m256 blend_map(__m256 y, __m256i picked, __m256i hit) {
  return _mm256_blendv_ps(y, _mm256_castsi256_ps(picked), _mm256_castsi256_ps(hit));
}
inline __m256d blend_map(__m256d y, __m256i picked, __m256i hit) {
  return _mm256_blendv_pd(y, _mm256_castsi256_pd(picked), _mm256_castsi256_pd(hit));
}
inline __m128 blend_map(__m128 y, __m256i picked, __m256i hit) {
  return _mm_blendv_ps(y, _mm_castsi128_ps(narrow_lanes(picked)), _mm_castsi128_ps(narrow_lanes(hit)));
}

// A short map in registers, each entry's source and target in every lane of the source's width.
// The entries pick the target among themselves last to first, so that the first match stays;
// a NaN element matches only the map's NaN source, which stands apart.
template <class S, class D, std::size_t Entries>
struct MapRegisters {
  static constexpr bool kFloat = std::is_same_v<S, f64>;
  static constexpr bool kWide = sizeof(S) == 8;
  __m256i sources[Entries];
  __m256i targets[Entries];
  __m256i nan_on;  // all ones when the map has a NaN source
  __m256i nan_target;

  explicit MapRegisters(const BlockMapOf<S, D>& map) {
    for (std::size_t e = 0; e < Entries; ++e) {
      if constexpr (kFloat) {
        sources[e] = _mm256_castpd_si256(_mm256_set1_pd(map.sources[e]));
      } else if constexpr (kWide) {
        sources[e] = _mm256_set1_epi64x(static_cast<long long>(map.sources[e]));
      } else {
        sources[e] = _mm256_set1_epi32(static_cast<int>(map.sources[e]));
      }
      targets[e] = kWide ? _mm256_set1_epi64x(static_cast<long long>(map.targets[e]))
                         : _mm256_set1_epi32(static_cast<int>(map.targets[e]));
    }
    nan_on = _mm256_set1_epi64x(kFloat && map.has_nan ? -1 : 0);
    nan_target = _mm256_set1_epi64x(static_cast<long long>(map.nan_target));
  }

  static __m256i equal(__m256i x, __m256i source) {
    if constexpr (kFloat) {
      return _mm256_castpd_si256(_mm256_cmp_pd(_mm256_castsi256_pd(x), _mm256_castsi256_pd(source), _CMP_EQ_OQ));
    } else if constexpr (kWide) {
      return _mm256_cmpeq_epi64(x, source);
    } else {
      return _mm256_cmpeq_epi32(x, source);
    }
  }

  void pick(__m256i x, __m256i& picked, __m256i& hit) const {
    std::size_t e = Entries;
    if constexpr (kFloat) {
      const __m256d v = _mm256_castsi256_pd(x);
      hit = _mm256_and_si256(_mm256_castpd_si256(_mm256_cmp_pd(v, v, _CMP_UNORD_Q)), nan_on);
      picked = nan_target;
    } else {
      --e;
      hit = equal(x, sources[e]);
      picked = targets[e];
    }
    while (e-- > 0) {
      const __m256i match = equal(x, sources[e]);
      picked = _mm256_blendv_epi8(picked, targets[e], match);
      hit = _mm256_or_si256(hit, match);
    }
  }
};

// The registers of a map of Entries entries; without a map (Entries 0) a placeholder never used.
template <class S, class D, std::size_t Entries>
MapRegisters<S, D, Entries == 0 ? 1 : Entries> map_registers([[maybe_unused]] const BlockMapOf<S, D>* map) {
  if constexpr (Entries == 0) {
    return MapRegisters<S, D, 1>(BlockMapOf<S, D>{});
  } else {
    return MapRegisters<S, D, Entries>(*map);
  }
}

inline __m256i as_lanes(__m256i x) { return x; }
inline __m256i as_lanes(__m256d x) { return _mm256_castpd_si256(x); }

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
  [[maybe_unused]] const auto registers = map_registers<S, D, Entries>(map);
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
          y = blend_map(y, picked, hit);
        }
        store_group(out + (g + k) * kLanes * sizeof(D), y);
      }
    }
  }
  return start;
}

#else  // the portable level: the scalar forms, element by element

template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
std::size_t blocks(const std::byte* source, std::byte* target, std::size_t n,
                   [[maybe_unused]] const BlockMapOf<S, D>* map_of_run) {
  using T = MapBits<D>;
  // A copy the compiler sees no store reach, so its entries stay in registers across the blocks.
  [[maybe_unused]] BlockMapOf<S, D> map;
  if constexpr (Entries != 0) map = *map_of_run;
  std::size_t start = 0;
  for (; start + kFloatTargetBlock <= n; start += kFloatTargetBlock) {
    const std::byte* in = source + start * sizeof(S);
    T out[kFloatTargetBlock];
    // In an integer as wide as the target's lanes, which the vectoriser reduces.
    T leave = 0;
    for (std::size_t j = 0; j < kFloatTargetBlock; ++j) {
      const S x = load_element<S>(in, j);
      D y;
      if constexpr (std::is_same_v<S, f64>) {
        y = f64_to_f32_lane<Mode>(x);
      } else {
        y = int_lane<S, D, Mode>(x);
      }
      T bits = __builtin_bit_cast(T, y);
      T hit = 0;
      if constexpr (Entries != 0) hit = map_lane<T, Entries>(map, x, bits);
      if constexpr (std::is_same_v<S, f64> && Rule == RangeRule::Check)
        leave |= static_cast<T>((__builtin_fabsf(y) == __builtin_inff()) & (__builtin_fabs(x) != __builtin_inf())) &
                 (hit ^ 1);
      out[j] = bits;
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
  const std::size_t done = float_target_loop::blocks<S, D, Mode, RangeRule::Clamp, 0>(source, target, n, nullptr);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <class S, class D, RoundingMode::Value Mode, std::size_t Entries>
LoopEnd int_to_float_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<S, D, Mode, RangeRule::Clamp, Entries>(source, target, n, &map);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <RoundingMode::Value Mode, RangeRule Rule>
LoopEnd f64_to_f32_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<f64, f32, Mode, Rule, 0>(source, target, n, nullptr);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

template <RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<f64, f32>& map) {
  const UpperStateGuard upper_state;
  const std::size_t done = float_target_loop::blocks<f64, f32, Mode, Rule, Entries>(source, target, n, &map);
  return {done, done == n ? LoopStop::Done : LoopStop::Left};
}

// The units' instantiation lists (inside their namespace): the empty-map loops under the four
// modes other than nearest-even, the mapped ones under every mode but, for float64 -> float32,
// nearest-even (which has its own, f64_to_f32_nearest_mapped_loops.hpp); float64 -> float32
// under Check and Clamp, the rules of a floating target. The mode and rule lists are those of
// tessaline/modes.hpp and rules/target_range.hpp.
#define TESSALINE_INT_TO_FLOAT_MODE(S, D, MODE) \
  template LoopEnd int_to_float_blocks<S, D, RoundingMode::MODE>(const std::byte*, std::byte*, std::size_t);
#define TESSALINE_INT_TO_FLOAT_MAPPED_MODE(S, D, MODE)                                                         \
  template LoopEnd int_to_float_mapped<S, D, RoundingMode::MODE, 1>(const std::byte*, std::byte*, std::size_t, \
                                                                    const BlockMapOf<S, D>&);                  \
  template LoopEnd int_to_float_mapped<S, D, RoundingMode::MODE, kBlockMapEntries>(                            \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<S, D>&);
#define TESSALINE_INT_TO_FLOAT_INSTANCES(S, D)                       \
  TESSALINE_DIRECTED_MODES(TESSALINE_INT_TO_FLOAT_MODE, S, D)        \
  TESSALINE_DIRECTED_MODES(TESSALINE_INT_TO_FLOAT_MAPPED_MODE, S, D) \
  TESSALINE_INT_TO_FLOAT_MAPPED_MODE(S, D, NearestEven)
#define TESSALINE_F64_TO_F32_MODE(RULE, MODE)                                                                         \
  template LoopEnd f64_to_f32_blocks<RoundingMode::MODE, RangeRule::RULE>(const std::byte*, std::byte*, std::size_t); \
  template LoopEnd f64_to_f32_mapped<RoundingMode::MODE, RangeRule::RULE, 1>(                                         \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<f64, f32>&);                                        \
  template LoopEnd f64_to_f32_mapped<RoundingMode::MODE, RangeRule::RULE, kBlockMapEntries>(                          \
      const std::byte*, std::byte*, std::size_t, const BlockMapOf<f64, f32>&);
#define TESSALINE_F64_TO_F32_RULE(RULE) TESSALINE_DIRECTED_MODES(TESSALINE_F64_TO_F32_MODE, RULE)
#define TESSALINE_F64_TO_F32_INSTANCES TESSALINE_FLOAT_TARGET_RANGE_RULES(TESSALINE_F64_TO_F32_RULE)
// The integer pairs into float16 are left to the element rule.
#define TESSALINE_UNLESS_TO_FLOAT16_f16(...)
#define TESSALINE_UNLESS_TO_FLOAT16_f32(...) __VA_ARGS__
#define TESSALINE_UNLESS_TO_FLOAT16_f64(...) __VA_ARGS__
