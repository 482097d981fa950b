// The x86-64-v3 level's vector vocabulary: the register operations that its loops share, each
// spelled once, on top of those it shares with AVX (avx/common_ops.hpp). The step from the
// nearest value in lane masks is here too; its scalar forms are in rules/step_from_nearest.hpp.
// Deliberately without #pragma once: each unit includes it inside its own level's namespace (see
// level_unit.hpp).
#if !defined(TESSALINE_AVX2_OPS)
#define TESSALINE_AVX2_OPS

#include "levels/avx/common_ops.hpp"

// Four 64-bit lanes' low halves as four 32-bit lanes, in order; the float form for masks and
// float32 values held in binary64 lanes' low halves.
inline __m128i low_halves(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}
inline __m128 low_halves(__m256d v) { return _mm_castsi128_ps(low_halves(_mm256_castpd_si256(v))); }

// Eight 32-bit values from base + Scale * index[k], by eight plain loads: what a gather does, in
// fewer cycles where gathers are slow. Every lookup of the map indexes uses it: on a Zen 3 core
// the long maps on 16- and 32-bit sources took 15-30% less time than by the gather instruction
// (int16 -> uint8 with 256 keys, 1% hits, 7.2 to 5.3 times a copy; int32 -> int32 with 64 keys,
// every element a key, 3.3 to 2.4), those on 64-bit sources the same; on an Ice Lake Xeon the
// gather took twice as long as these loads (int16 -> uint8 with 64 keys, 1% hits: 14.2 ms
// against 7.2 for 10^7 elements). The indices are read as signed, as a gather's are.
template <int Scale>
inline __m256i load_eight(const void* base, __m256i index) {
  const __m128i low = _mm256_castsi256_si128(index), high = _mm256_extracti128_si256(index, 1);
  const std::uint64_t pairs[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(low)),
                                  static_cast<std::uint64_t>(_mm_extract_epi64(low, 1)),
                                  static_cast<std::uint64_t>(_mm_cvtsi128_si64(high)),
                                  static_cast<std::uint64_t>(_mm_extract_epi64(high, 1))};
  const auto* bytes = static_cast<const unsigned char*>(base);
  const auto at = [bytes](std::uint32_t i) {
    std::int32_t v;
    std::memcpy(&v, bytes + static_cast<std::ptrdiff_t>(static_cast<std::int32_t>(i)) * Scale, 4);
    return v;
  };
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    const std::uint64_t a = pairs[2 * h], b = pairs[2 * h + 1];
    half[h] = _mm_insert_epi32(_mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(at(static_cast<std::uint32_t>(a))),
                                                                 at(static_cast<std::uint32_t>(a >> 32)), 1),
                                                at(static_cast<std::uint32_t>(b)), 2),
                               at(static_cast<std::uint32_t>(b >> 32)), 3);
  }
  return _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
}

// Four 64-bit values from base + 8 * index[k], by four plain loads, as load_eight.
inline __m256i load_four_wide(const void* base, __m128i index) {
  const std::uint64_t pairs[2] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(index)),
                                  static_cast<std::uint64_t>(_mm_extract_epi64(index, 1))};
  const auto* bytes = static_cast<const unsigned char*>(base);
  const auto at = [bytes](std::uint32_t i) {
    long long v;
    std::memcpy(&v, bytes + static_cast<std::ptrdiff_t>(static_cast<std::int32_t>(i)) * 8, 8);
    return v;
  };
  __m128i half[2];
  for (int h = 0; h < 2; ++h)
    half[h] = _mm_insert_epi64(_mm_cvtsi64_si128(at(static_cast<std::uint32_t>(pairs[h]))),
                               at(static_cast<std::uint32_t>(pairs[h] >> 32)), 1);
  return _mm256_inserti128_si256(_mm256_castsi128_si256(half[0]), half[1], 1);
}

// Narrowing by saturating packs, as at AVX but on 256-bit registers: the packs work within
// 128-bit lanes, and a permute puts the elements back in order.
template <class N>
inline __m256i narrow_32_to_16(__m256i a, __m256i b) {
  static_assert(sizeof(N) == 2);
  return _mm256_permute4x64_epi64(std::is_signed_v<N> ? _mm256_packs_epi32(a, b) : _mm256_packus_epi32(a, b), 0xD8);
}
template <class N>
inline __m256i narrow_16_to_8(__m256i a, __m256i b) {
  static_assert(sizeof(N) == 1);
  return _mm256_permute4x64_epi64(std::is_signed_v<N> ? _mm256_packs_epi16(a, b) : _mm256_packus_epi16(a, b), 0xD8);
}

// Four registers of eight 32-bit lanes, in element order, saturated to the 8- or 16-bit integer N
// and stored: 32 elements. For an 8-bit N the lanes saturate to int16 first, which N's range lies
// inside, so every int32 lane becomes its saturation to N.
template <class N>
inline void store_narrowed(std::byte* out, const __m256i (&v)[4]) {
  static_assert(sizeof(N) <= 2);
  using Half = std::conditional_t<sizeof(N) == 2, N, std::int16_t>;
  const __m256i a = narrow_32_to_16<Half>(v[0], v[1]);
  const __m256i b = narrow_32_to_16<Half>(v[2], v[3]);
  if constexpr (sizeof(N) == 2) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), narrow_16_to_8<N>(a, b));
  }
}

// Eight 32-bit lanes stored as T of up to 32 bits; each lane holds T's bits alone (zero above
// them), so the unsigned packs keep them.
template <class T>
inline void store_eight(std::byte* out, __m256i t) {
  if constexpr (sizeof(T) == 4) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), t);
  } else {
    const __m128i halves = _mm_packus_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
    if constexpr (sizeof(T) == 2) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), halves);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(halves, halves));
    }
  }
}

inline __m256i as_lanes(__m256i x) { return x; }
inline __m256i as_lanes(__m256 x) { return _mm256_castps_si256(x); }
inline __m256i as_lanes(__m256d x) { return _mm256_castpd_si256(x); }

// y with the picked targets where hit is all ones, in the lanes y was converted in; a float32
// register of four lanes takes the low halves of 64-bit lanes' picks.
inline __m256i blend_picked(__m256i y, __m256i picked, __m256i hit) { return _mm256_blendv_epi8(y, picked, hit); }
inline __m256 blend_picked(__m256 y, __m256i picked, __m256i hit) {
  return _mm256_blendv_ps(y, _mm256_castsi256_ps(picked), _mm256_castsi256_ps(hit));
}
inline __m256d blend_picked(__m256d y, __m256i picked, __m256i hit) {
  return _mm256_blendv_pd(y, _mm256_castsi256_pd(picked), _mm256_castsi256_pd(hit));
}
inline __m128 blend_picked(__m128 y, __m256i picked, __m256i hit) {
  return _mm_blendv_ps(y, _mm_castsi128_ps(low_halves(picked)), _mm_castsi128_ps(low_halves(hit)));
}

// The short-map blend. A short scalar map in registers, each entry's source and target in every
// lane of the key's width (Key: float or double, compared as IEEE values, so -0 matches +0; or an
// integer of 32 or 64 bits). pick() compares a register of elements with each entry and picks
// the entries' targets among themselves, last to first, so that the first match stays; a NaN
// element matches only the map's NaN source, which stands apart. blend_picked() then puts the
// picked targets into the converted register where the map took the lane. A loop that needs no
// mask of the lanes taken, and converts in the key's width, blends each entry straight into its
// register instead (blend_into), which spares the mask's ORs.
template <class Key, std::size_t Entries>
struct MapLanes {
  static_assert(sizeof(Key) == 4 || sizeof(Key) == 8);
  static constexpr bool kFloat = std::is_floating_point_v<Key>;
  static constexpr bool kWide = sizeof(Key) == 8;
  __m256i sources[Entries];
  __m256i targets[Entries];
  __m256i nan_on;  // all ones when the map has a NaN source
  __m256i nan_target;

  static __m256i splat(long long bits) {
    return kWide ? _mm256_set1_epi64x(bits) : _mm256_set1_epi32(static_cast<int>(bits));
  }

  // target_bits(t): an entry's target as the bits of one lane (in its low bits for a narrower
  // target).
  template <class T, class TargetBits>
  MapLanes(const BlockMap<Key, T>& map, TargetBits target_bits) {
    for (std::size_t e = 0; e < Entries; ++e) {
      if constexpr (kFloat && kWide) {
        sources[e] = as_lanes(_mm256_set1_pd(map.sources[e]));
      } else if constexpr (kFloat) {
        sources[e] = as_lanes(_mm256_set1_ps(map.sources[e]));
      } else {
        sources[e] = splat(static_cast<long long>(map.sources[e]));
      }
      targets[e] = splat(target_bits(map.targets[e]));
    }
    nan_on = _mm256_set1_epi64x(kFloat && map.has_nan ? -1 : 0);
    nan_target = splat(target_bits(map.nan_target));
  }

  static __m256i equal(__m256i x, __m256i source) {
    if constexpr (kFloat && kWide) {
      return _mm256_castpd_si256(_mm256_cmp_pd(_mm256_castsi256_pd(x), _mm256_castsi256_pd(source), _CMP_EQ_OQ));
    } else if constexpr (kFloat) {
      return _mm256_castps_si256(_mm256_cmp_ps(_mm256_castsi256_ps(x), _mm256_castsi256_ps(source), _CMP_EQ_OQ));
    } else if constexpr (kWide) {
      return _mm256_cmpeq_epi64(x, source);
    } else {
      return _mm256_cmpeq_epi32(x, source);
    }
  }

  static __m256i unordered(__m256i x) {
    if constexpr (kWide) {
      const __m256d v = _mm256_castsi256_pd(x);
      return _mm256_castpd_si256(_mm256_cmp_pd(v, v, _CMP_UNORD_Q));
    } else {
      const __m256 v = _mm256_castsi256_ps(x);
      return _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_UNORD_Q));
    }
  }

  // picked: each lane's target bits where the map takes the lane (anything elsewhere); hit: all
  // ones there.
  template <class X>
  void pick(X elements, __m256i& picked, __m256i& hit) const {
    const __m256i x = as_lanes(elements);
    std::size_t e = Entries;
    if constexpr (kFloat) {
      hit = _mm256_and_si256(unordered(x), nan_on);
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

  // y (of the key's width) with the targets where the map takes the lane.
  template <class X, class Y>
  Y blend_into(X elements, Y y) const {
    const __m256i x = as_lanes(elements);
    for (std::size_t e = Entries; e-- > 0;) y = blend_picked(y, targets[e], equal(x, sources[e]));
    if constexpr (kFloat) y = blend_picked(y, nan_target, _mm256_and_si256(unordered(x), nan_on));
    return y;
  }
};

// The registers of a map of Entries entries; without a map (Entries 0) a placeholder never used.
template <class Key, std::size_t Entries, class T, class TargetBits>
MapLanes<Key, Entries == 0 ? 1 : Entries> map_lanes([[maybe_unused]] const BlockMap<Key, T>* map,
                                                    TargetBits target_bits) {
  if constexpr (Entries == 0) {
    return MapLanes<Key, 1>(BlockMap<Key, T>{}, target_bits);
  } else {
    return MapLanes<Key, Entries>(*map, target_bits);
  }
}

// The step from the nearest value (rules/step_from_nearest.hpp) in lane masks.
template <std::size_t LaneBits>
inline __m256i ones() {
  return LaneBits == 32 ? _mm256_set1_epi32(1) : _mm256_set1_epi64x(1);
}

// The step of the three directed modes on 32- or 64-bit lanes, the flags as lane masks (all ones
// or zero): -1, 0 or +1, to be added to r's bits. `negative` is the sign of r. negative | 1 is -1
// for a negative r and +1 for a positive one, and a mask of all ones is -1 itself. (Nearest-away
// needs no such step: its blocks test for the midpoint beyond r, the only place it steps, and
// subtract that mask.)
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

#endif  // TESSALINE_AVX2_OPS
