// The candidates of a long map on a 32- or 64-bit source, at the x86-64-v3 level: eight elements
// at a time, their hashes by 32-bit multiplies and their filter words by one load_eight (or a
// 32-bit source's small table in registers); and the hits of a run of candidates.
#define TESSALINE_LEVEL_NS avx2
#define TESSALINE_LEVEL_TRAITS "levels/avx2/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"
#include "levels/wide_filter.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"
#include "levels/wide_filter_loops.hpp"
#include "levels/avx2/small_table_lookup.hpp"
#include "levels/avx2/displaced_table_lookup.hpp"

namespace {

// The bits of eight elements, in order, from their products p = f * kWideHashMultiplier: each
// lane's filter word, shifted so that the lane's bit is its sign.
inline unsigned filter_bits(const std::uint32_t* words, __m128i shift, __m256i p) {
  const __m256i t = _mm256_srl_epi32(p, shift);
  const __m256i word = load_eight<4>(words, _mm256_srli_epi32(t, 5));
  const __m256i at_sign = _mm256_sllv_epi32(word, _mm256_and_si256(t, _mm256_set1_epi32(31)));
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(at_sign)));
}

// The NaNs among the eight elements of a float source at p.
template <class S>
inline unsigned nan_bits_of(const std::byte* p) {
  if constexpr (sizeof(S) == 4) {
    const __m256 x = _mm256_loadu_ps(reinterpret_cast<const float*>(p));
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(x, x, _CMP_UNORD_Q)));
  } else {
    const __m256d x = _mm256_loadu_pd(reinterpret_cast<const double*>(p));
    const __m256d y = _mm256_loadu_pd(reinterpret_cast<const double*>(p) + 4);
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(x, x, _CMP_UNORD_Q))) |
           static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(y, y, _CMP_UNORD_Q))) << 4;
  }
}

// Eight 32-bit elements' bits with -0 taken to +0, as the keys are held.
inline __m256i zero_as_plus(__m256i v) {
  return _mm256_andnot_si256(_mm256_cmpeq_epi32(_mm256_slli_epi32(v, 1), _mm256_setzero_si256()), v);
}

// The candidate bits of the eight elements at p; shift: 32 less the filter's log2_bits; nan_bits:
// 0xff when every NaN is a candidate.
template <class S>
inline unsigned group_bits(const std::byte* p, const std::uint32_t* words, __m128i shift, unsigned nan_bits) {
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kWideHashMultiplier));
  if constexpr (sizeof(S) == 4) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    unsigned bits = filter_bits(words, shift, _mm256_mullo_epi32(v, multiplier));
    if constexpr (std::is_floating_point_v<S>) bits |= nan_bits_of<S>(p) & nan_bits;
    return bits;
  } else {
    // The halves of the eight elements in shuffle_ps' order (0, 1, 4, 5, 2, 3, 6, 7), which one
    // permute of the products puts back in order.
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i low = pair_low_halves(a, b);
    const __m256i high = pair_high_halves(a, b);
    const __m256i folded =
        _mm256_add_epi32(_mm256_mullo_epi32(high, _mm256_set1_epi32(static_cast<int>(kWideFoldMultiplier))), low);
    unsigned bits = filter_bits(words, shift, _mm256_permute4x64_epi64(_mm256_mullo_epi32(folded, multiplier), 0xD8));
    if constexpr (std::is_floating_point_v<S>) bits |= nan_bits_of<S>(p) & nan_bits;
    return bits;
  }
}

// The home slots of eight elements' keys (-0 taken to +0), by the filter's multiplies.
template <class S>
inline __m256i home_slots(const std::byte* p) {
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kWideHashMultiplier));
  if constexpr (sizeof(S) == 4) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    if constexpr (std::is_floating_point_v<S>) v = zero_as_plus(v);
    return _mm256_srli_epi32(_mm256_mullo_epi32(v, multiplier), 32 - kWideMapLog2Slots);
  } else {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    if constexpr (std::is_floating_point_v<S>) {
      a = _mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_slli_epi64(a, 1), _mm256_setzero_si256()), a);
      b = _mm256_andnot_si256(_mm256_cmpeq_epi64(_mm256_slli_epi64(b, 1), _mm256_setzero_si256()), b);
    }
    const __m256i low = pair_low_halves(a, b);
    const __m256i high = pair_high_halves(a, b);
    const __m256i folded =
        _mm256_add_epi32(_mm256_mullo_epi32(high, _mm256_set1_epi32(static_cast<int>(kWideFoldMultiplier))), low);
    return _mm256_srli_epi32(_mm256_permute4x64_epi64(_mm256_mullo_epi32(folded, multiplier), 0xD8),
                             32 - kWideMapLog2Slots);
  }
}

}  // namespace

// wide_hits through the small table (SmallTableRegisters, all in registers) or the displaced one
// (DisplacedTableRegisters, by load_eight), eight elements a step; a step with an element that
// misses (or is a NaN) goes on one by one.
template <class S, class T, class Table>
std::size_t perfect_hits(const std::byte* source, std::byte* target, std::size_t m, const WideSlots& table,
                         const Table& perfect) {
  static_assert(sizeof(S) == 4 && sizeof(T) <= 4);
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    // The source ahead as well (a prefetch never faults): the candidate loop that would have asked
    // for it is skipped on a run of hits.
    __builtin_prefetch(source + i * sizeof(S) + kAheadBytes);
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i * sizeof(S)));
    if constexpr (std::is_floating_point_v<S>) v = zero_as_plus(v);
    __m256i t;
    if (!perfect.lookup(v, t)) break;
    store_eight<T>(target + i * sizeof(T), t);
  }
  return wide_hits_from<S, T>(source, target, i, m, table);
}

template <class S, class T>
std::size_t wide_hits(const std::byte* source, std::byte* target, std::size_t m, const WideSlots& table) {
  UpperStateGuard guard;
  if constexpr (sizeof(S) == 4 && sizeof(T) <= 4) {
    if (table.small != nullptr) return perfect_hits<S, T>(source, target, m, table, SmallTableRegisters(*table.small));
    if (table.displaced != nullptr)
      return perfect_hits<S, T>(source, target, m, table, DisplacedTableRegisters(*table.displaced));
  }
  // Eight home slots at a time by vector, then each element's probe by plain loads, which beat
  // gathers here: a gather of the slots, one of the entries' sources and one of their targets cost
  // more than the same loads one by one, and a lane displaced from its home slot costs the whole
  // group another round.
  using Entry = WideEntry<S, T>;
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    for (std::size_t k = 0; k < 8 * sizeof(S); k += 64) __builtin_prefetch(source + i * sizeof(S) + kAheadBytes + k);
    alignas(32) std::uint32_t home[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(home), home_slots<S>(source + i * sizeof(S)));
    for (std::size_t lane = 0; lane < 8; ++lane) {
      const S x = load_element<S>(source, i + lane);
      if constexpr (std::is_floating_point_v<S>) {
        if (x != x) return i + lane;
      }
      const auto k = wide_key(x);
      for (std::uint32_t s = home[lane];; s = (s + 1) % kWideMapSlots) {
        const std::uint16_t slot = table.slots[s];
        if (slot == 0) return i + lane;
        const std::byte* entry = table.entries + (slot - 1u) * sizeof(Entry);
        S key;
        __builtin_memcpy(&key, entry, sizeof key);
        if (wide_key(key) == k) {
          T t;
          __builtin_memcpy(&t, entry + offsetof(Entry, target), sizeof t);
          store_element<T>(target, i + lane, t);
          break;
        }
      }
    }
  }
  return wide_hits_from<S, T>(source, target, i, m, table);
}

namespace {

// The candidate bits of the eight elements of a 32-bit source at p by the small table: its keys
// exactly (-0 as +0), and every NaN where nan_bits is 0xff.
template <class S>
inline unsigned small_table_bits(const std::byte* p, const SmallTableRegisters& table, unsigned nan_bits) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  if constexpr (std::is_floating_point_v<S>) return table.keys_among(zero_as_plus(v)) | (nan_bits_of<S>(p) & nan_bits);
  return table.keys_among(v);
}

// The chunk's mask words, eight elements at a time by group(p), the rest one by one.
template <class S, class Group>
void candidate_words(const std::byte* source, std::size_t m, const WideFilter<S>& filter, std::uint64_t* masks,
                     const Group& group) {
  for (std::size_t w = 0; w < kMapChunkWords; ++w) {
    const std::size_t begin = w * 64;
    if (begin >= m) {
      masks[w] = 0;
      continue;
    }
    prefetch_past(source, begin * sizeof(S), 64 * sizeof(S));
    const std::size_t end = begin + 64 < m ? begin + 64 : m;
    std::uint64_t word = 0;
    std::size_t i = begin;
    for (; i + 8 <= end; i += 8) word |= std::uint64_t{group(source + i * sizeof(S))} << (i - begin);
    if (i < end) word |= wide_candidate_bits(source, i, end, filter) << (i - begin);
    masks[w] = word;
  }
}

}  // namespace

// By the small table where the filter has one, which takes fewer operations than the filter's words
// (on a Zen 3 core, with 16 keys and 1% of the elements hitting, float32 -> uint8 went from 3.2 to
// 2.8 times a copy, int32 -> int32 from 2.1 to 1.7).
template <class S>
void wide_candidates(const std::byte* source, std::size_t m, const WideFilter<S>& filter, std::uint64_t* masks) {
  UpperStateGuard guard;
  const unsigned nan_bits = filter.marks_nan ? 0xffu : 0u;
  if constexpr (std::is_floating_point_v<S>) {
    // No key but a NaN: the NaNs alone, without the filter's words (float32 -> float64 with
    // {nan: 0}, a NaN every 1,000 elements, on a Zen 3 core: 1.1 ns per element with the words,
    // 0.65 without, where a copy takes 0.46).
    if (!filter.keys) {
      return candidate_words(source, m, filter, masks, [](const std::byte* p) { return nan_bits_of<S>(p); });
    }
  }
  if constexpr (sizeof(S) == 4) {
    if (filter.small != nullptr) {
      const SmallTableRegisters table(*filter.small);
      return candidate_words(source, m, filter, masks, [&table, nan_bits](const std::byte* p) {
        return small_table_bits<S>(p, table, nan_bits);
      });
    }
  }
  const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(32 - filter.log2_bits));
  candidate_words(source, m, filter, masks, [&filter, shift, nan_bits](const std::byte* p) {
    return group_bits<S>(p, filter.words, shift, nan_bits);
  });
}

TESSALINE_WIDE_CANDIDATE_INSTANCES

}  // namespace tessaline::avx2
