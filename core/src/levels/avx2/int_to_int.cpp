// The x86-64-v3 integer-to-integer loops, for every engine pair, and the direct widenings, for
// every direct pair (the identities never call theirs: they are one memmove). 256-bit integer
// min, max and compares make clamping and range tests cheap, where SSE2 has no 32-bit min or max
// and no 64-bit compare, and the packed conversions widen 256 bits at a time.
#define TESSALINE_LEVEL_NS avx2
#define TESSALINE_LEVEL_TRAITS "levels/avx2/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"

namespace {

// 32- and 64-bit sources to 8- and 16-bit targets with a short map (LevelTraits::
// kHasNarrowMappedBlocks), written out: the vectoriser narrows every mask of the map to the
// target's width. Eight registers of eight elements per block: clamp (or keep) in 32 bits, blend
// the targets in (as 32-bit integers, whose low bits are the target's), test the range, then keep
// the low bits of each lane and narrow by unsigned saturating packs, which are exact on those. A
// 64-bit source is first split into its halves, and compared with the map's sources in 64 bits.

// Eight 64-bit elements at p as their low and high 32-bit halves, in the lane order of
// pair_low_halves: per 128-bit lane, two elements of the first load, then two of the second.
inline void split_halves(const __m256i* p, __m256i& low, __m256i& high) {
  const __m256i a = _mm256_loadu_si256(p);
  const __m256i b = _mm256_loadu_si256(p + 1);
  low = pair_low_halves(a, b);
  high = pair_high_halves(a, b);
}

// Eight 64-bit elements of S, as split_halves gives them, brought into 32 bits: the element itself
// where it `fits` (its high half only the sign of its low half, or zero for an unsigned S), else
// the 32-bit value at its sign's end (INT32_MIN or INT32_MAX, or UINT32_MAX), which holding it to
// a narrower D's range then takes to D's bound.
template <class S>
inline __m256i saturate_to_32(__m256i low, __m256i high, __m256i& fits) {
  if constexpr (std::is_signed_v<S>) {
    fits = _mm256_cmpeq_epi32(high, _mm256_srai_epi32(low, 31));
    const __m256i saturated = _mm256_xor_si256(_mm256_srai_epi32(high, 31), _mm256_set1_epi32(0x7fffffff));
    return _mm256_blendv_epi8(saturated, low, fits);
  } else {
    fits = _mm256_cmpeq_epi32(high, _mm256_setzero_si256());
    return _mm256_blendv_epi8(_mm256_set1_epi32(-1), low, fits);
  }
}

// Eight registers of eight 32-bit lanes, in order, holding D's bits alone: narrowed and stored, 64
// elements.
template <class D>
inline void store_low_bits(std::byte* out, const __m256i (&v)[8]) {
  using N = std::make_unsigned_t<D>;
  for (int g = 0; g < 2; ++g)
    store_narrowed<N>(out + 32 * sizeof(D) * g, {v[4 * g], v[4 * g + 1], v[4 * g + 2], v[4 * g + 3]});
}

template <class S, class D, RangeRule Rule, std::size_t Entries>
std::size_t narrow_mapped_blocks_32(const std::byte* source, std::byte* target, std::size_t n,
                                    const BlockMapOf<S, D>& map) {
  static_assert(kIntBlock == 64);
  constexpr bool is_signed = std::is_signed_v<S>;
  const __m256i lo = _mm256_set1_epi32(static_cast<int>(TargetRange<D, S>::lo));
  const __m256i hi = _mm256_set1_epi32(static_cast<int>(TargetRange<D, S>::hi));
  const __m256i low_bits = _mm256_set1_epi32(sizeof(D) == 1 ? 0xff : 0xffff);
  const MapLanes<S, Entries> entries(map, [](D t) { return static_cast<long long>(t); });
  std::size_t start = 0;
  for (; start + kIntBlock <= n; start += kIntBlock) {
    const __m256i* in = reinterpret_cast<const __m256i*>(source + start * sizeof(S));
    // The loads first, so that they are all in flight before the arithmetic waits on any.
    __m256i x[8];
    for (int k = 0; k < 8; ++k) x[k] = _mm256_loadu_si256(in + k);
    __m256i v[8];
    int outside = 0;
    for (int k = 0; k < 8; ++k) {
      const __m256i clamped = is_signed ? _mm256_min_epi32(_mm256_max_epi32(x[k], lo), hi)
                                        : _mm256_min_epu32(_mm256_max_epu32(x[k], lo), hi);
      __m256i y = Rule == RangeRule::Wrap ? x[k] : clamped;
      if constexpr (Rule == RangeRule::Check) {
        __m256i picked, hit;
        entries.pick(x[k], picked, hit);
        y = blend_picked(y, picked, hit);
        outside |= _mm256_movemask_epi8(
            _mm256_andnot_si256(_mm256_or_si256(hit, _mm256_cmpeq_epi32(clamped, x[k])), _mm256_set1_epi32(-1)));
      } else {
        y = entries.blend_into(x[k], y);
      }
      v[k] = _mm256_and_si256(y, low_bits);
    }
    if (outside != 0) break;
    store_low_bits<D>(target + start * sizeof(D), v);
  }
  return start;
}

template <class S, class D, RangeRule Rule, std::size_t Entries>
std::size_t narrow_mapped_blocks_64(const std::byte* source, std::byte* target, std::size_t n,
                                    const BlockMapOf<S, D>& map) {
  static_assert(kIntBlock == 64);
  constexpr bool is_signed = std::is_signed_v<S>;
  const __m256i lo = _mm256_set1_epi32(static_cast<int>(TargetRange<D, S>::lo));
  const __m256i hi = _mm256_set1_epi32(static_cast<int>(TargetRange<D, S>::hi));
  const __m256i low_bits = _mm256_set1_epi32(sizeof(D) == 1 ? 0xff : 0xffff);
  __m256i sources[Entries];
  __m256i targets[Entries];
  for (std::size_t e = 0; e < Entries; ++e) {
    sources[e] = _mm256_set1_epi64x(static_cast<long long>(map.sources[e]));
    targets[e] = _mm256_set1_epi32(static_cast<int>(map.targets[e]));
  }
  std::size_t start = 0;
  for (; start + kIntBlock <= n; start += kIntBlock) {
    const __m256i* in = reinterpret_cast<const __m256i*>(source + start * sizeof(S));
    __m256i v[8];
    int outside = 0;
    for (int k = 0; k < 8; ++k) {
      __m256i low, high;
      split_halves(in + 2 * k, low, high);
      // Whether the element is its low half read as a 32-bit integer of S's signedness, and then
      // the element held to D's range in 32 bits.
      __m256i fits;
      const __m256i wide = saturate_to_32<S>(low, high, fits);
      const __m256i clamped = is_signed ? _mm256_min_epi32(_mm256_max_epi32(wide, lo), hi)
                                        : _mm256_min_epu32(_mm256_max_epu32(wide, lo), hi);
      __m256i y = Rule == RangeRule::Wrap ? low : clamped;
      // Compared in 64 bits and blended in 32: each entry's two masks narrowed into one register
      // (picking in 64-bit lanes first would take twice the blends).
      __m256i hit = _mm256_setzero_si256();
      for (std::size_t e = Entries; e-- > 0;) {
        const __m256i equal = pair_low_halves(_mm256_cmpeq_epi64(_mm256_loadu_si256(in + 2 * k), sources[e]),
                                              _mm256_cmpeq_epi64(_mm256_loadu_si256(in + 2 * k + 1), sources[e]));
        y = _mm256_blendv_epi8(y, targets[e], equal);
        hit = _mm256_or_si256(hit, equal);
      }
      if constexpr (Rule == RangeRule::Check) {
        // Inside D: the element fits in 32 bits and its low half is its clamp.
        const __m256i inside = _mm256_and_si256(fits, _mm256_cmpeq_epi32(clamped, low));
        outside |= _mm256_movemask_epi8(_mm256_andnot_si256(_mm256_or_si256(hit, inside), _mm256_set1_epi32(-1)));
      }
      v[k] = _mm256_permute4x64_epi64(_mm256_and_si256(y, low_bits), 0xD8);  // back in order
    }
    if (outside != 0) break;
    store_low_bits<D>(target + start * sizeof(D), v);
  }
  return start;
}

template <class S, class D, RangeRule Rule, std::size_t Entries>
std::size_t narrow_mapped_blocks(const std::byte* source, std::byte* target, std::size_t n,
                                 const BlockMapOf<S, D>& map) {
  if constexpr (sizeof(S) == 4) {
    return narrow_mapped_blocks_32<S, D, Rule, Entries>(source, target, n, map);
  } else {
    return narrow_mapped_blocks_64<S, D, Rule, Entries>(source, target, n, map);
  }
}

// 64-bit sources to 8- and 16-bit targets under clamp (LevelTraits::kHasClampBlocks), written
// out: AVX2 has no 64-bit min or max, and the vectoriser's compares, blends and narrowing shuffles
// per 64-bit lane cost more than the memory. Eight elements at a time are brought into 32 bits,
// saturated there when their high half is more than the sign of the low half (signed) or not zero
// (unsigned, then also held to D's maximum); the saturating packs (store_narrowed) then narrow
// them to D exactly.

// Eight 64-bit elements at p, in order, as 32-bit values whose packs to D are their clamps.
template <class S, class D>
inline __m256i clamp_to_32(const __m256i* p) {
  __m256i low, high, fits;
  split_halves(p, low, high);
  __m256i v = saturate_to_32<S>(low, high, fits);
  // The packs read their input as signed: an unsigned element is held to D's maximum first (a
  // signed one the signed packs saturate themselves).
  if constexpr (!std::is_signed_v<S>)
    v = _mm256_min_epu32(v, _mm256_set1_epi32(static_cast<int>(std::numeric_limits<D>::max())));
  return _mm256_permute4x64_epi64(v, 0xD8);  // the pairs of the two lanes back in order
}

template <class S, class D>
std::size_t clamp_blocks(const std::byte* source, std::byte* target, std::size_t n) {
  constexpr std::size_t kElements = 32;
  std::size_t start = 0;
  for (; start + kElements <= n; start += kElements) {
    const __m256i* in = reinterpret_cast<const __m256i*>(source + start * sizeof(S));
    __m256i v[4];
    for (int k = 0; k < 4; ++k) v[k] = clamp_to_32<S, D>(in + 2 * k);
    store_narrowed<D>(target + start * sizeof(D), v);
  }
  return start;
}

}  // namespace

#include "levels/int_to_int_loops.hpp"
#include "levels/direct_loops.hpp"

TESSALINE_INT_TO_INT_UNIT_INSTANCES
TESSALINE_DIRECT_UNIT_INSTANCES

}  // namespace tessaline::avx2
