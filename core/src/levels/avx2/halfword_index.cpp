// The x86-64-v3 loops of a 16-bit source's map index. The candidate loop takes sixteen elements
// per step, each one's word of the filter's bits fetched by load_eight and its bit shifted to the
// top: no branch on the data, where a scalar test mispredicts on every other candidate. (A first
// test against 256 hashed bits in registers, by shuffles, lost to it on every map measured: the
// elements that pass it cost a branchy lookup each.) A map with a byte-shuffled small table has its
// keys compared in registers instead.
#define TESSALINE_LEVEL_NS avx2
#define TESSALINE_LEVEL_TRAITS "levels/avx2/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"
#include "levels/wide_filter.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"
#include "levels/halfword_index_loops.hpp"
#include "levels/avx2/small_table_lookup.hpp"

namespace {

// Sixteen float16 values as canonical_half takes them.
inline __m256i canonical_halves(__m256i x) {
  const __m256i nan = _mm256_cmpgt_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x7fff)), _mm256_set1_epi16(0x7c00));
  x = _mm256_blendv_epi8(x, _mm256_set1_epi16(0x7e00), nan);
  return _mm256_andnot_si256(_mm256_cmpeq_epi16(x, _mm256_set1_epi16(static_cast<short>(0x8000))), x);
}

// The bits of eight values (in 32-bit lanes) as a byte mask.
inline unsigned keys_among(const int* bits, __m256i v) {
  const __m256i word = load_eight<4>(bits, _mm256_srli_epi32(v, 5));
  const __m256i at_sign = _mm256_sllv_epi32(word, _mm256_andnot_si256(v, _mm256_set1_epi32(31)));
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(at_sign)));
}

template <class T>
inline void patch_eight_of_words(std::byte* out, const HalfwordIndex& filter, const T* targets, __m256i v, __m256i at,
                                 __m256i word);

// The targets of eight keys v (in 32-bit lanes) by their ranks: the bits below each in its word,
// counted by nibbles, plus the word's count, then the targets loaded eight at a time (T of 8 and
// 16 bits as the low bits of 32, which the index's padding of its targets keeps inside), stored in
// order.
template <class T>
inline void patch_eight(std::byte* out, const HalfwordIndex& filter, const T* targets, __m256i v) {
  const __m256i at = _mm256_srli_epi32(v, 5);
  const __m256i word = load_eight<4>(filter.bits, at);
  patch_eight_of_words(out, filter, targets, v, at, word);
}

// The same for eight values whose words of bits are loaded: false, and nothing stored, when one
// is no key.
template <class T>
inline bool patch_eight_keys(std::byte* out, const HalfwordIndex& filter, const T* targets, __m256i v) {
  const __m256i at = _mm256_srli_epi32(v, 5);
  const __m256i word = load_eight<4>(filter.bits, at);
  const __m256i at_sign = _mm256_sllv_epi32(word, _mm256_andnot_si256(v, _mm256_set1_epi32(31)));
  if (_mm256_movemask_ps(_mm256_castsi256_ps(at_sign)) != 0xff) return false;
  patch_eight_of_words(out, filter, targets, v, at, word);
  return true;
}

template <class T>
inline void patch_eight_of_words(std::byte* out, const HalfwordIndex& filter, const T* targets, __m256i v, __m256i at,
                                 __m256i word) {
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i below = _mm256_and_si256(
      word, _mm256_sub_epi32(_mm256_sllv_epi32(one, _mm256_and_si256(v, _mm256_set1_epi32(31))), one));
  const __m256i nibbles = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1, 2, 1, 2, 2, 3, 1, 2,
                                           2, 3, 2, 3, 3, 4);
  const __m256i low4 = _mm256_set1_epi8(0x0f);
  const __m256i per_byte =
      _mm256_add_epi8(_mm256_shuffle_epi8(nibbles, _mm256_and_si256(below, low4)),
                      _mm256_shuffle_epi8(nibbles, _mm256_and_si256(_mm256_srli_epi16(below, 4), low4)));
  const __m256i count =
      _mm256_madd_epi16(_mm256_maddubs_epi16(per_byte, _mm256_set1_epi8(1)), _mm256_set1_epi16(1));
  const __m256i base = _mm256_and_si256(load_eight<2>(filter.ranks, at), _mm256_set1_epi32(0xffff));
  const __m256i rank = _mm256_add_epi32(base, count);
  if constexpr (sizeof(T) == 8) {
    const auto* entries = reinterpret_cast<const long long*>(targets);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        load_four_wide(entries, _mm256_castsi256_si128(rank)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        load_four_wide(entries, _mm256_extracti128_si256(rank, 1)));
  } else {
    // The loads read four bytes from each entry: T's bits alone are kept.
    __m256i t = load_eight<sizeof(T)>(targets, rank);
    if constexpr (sizeof(T) < 4) t = _mm256_and_si256(t, _mm256_set1_epi32(sizeof(T) == 2 ? 0xffff : 0xff));
    store_eight<T>(out, t);
  }
}

// Where each of sixteen 16-bit lanes finds its byte of a table of 32 bytes held as two registers
// (slots 0-15 and 16-31, both 128-bit halves alike, as the byte shuffle reads within a half): for
// the lane's low byte, `low_first` picks slots 0-15 (bit 7 set elsewhere, which the shuffle reads
// as zero) and `low_second` slots 16-31; `high_*` the same for its high byte. The byte that is not
// the lane's gets 0x80 (zero).
struct PlaneSlots {
  __m256i low_first, low_second, high_first, high_second;

  // For slots 0-31, one in each 16-bit lane.
  explicit PlaneSlots(__m256i slot) {
    const __m256i slot_high = _mm256_slli_epi16(slot, 8);
    // Slots 0-15 taken to 0x70-0x7f (bit 7 clear) and 16-31 to 0x80-0x8f, or the other way round
    // for the second register.
    low_first = _mm256_add_epi8(slot, _mm256_set1_epi16(static_cast<short>(0x8070)));
    low_second = _mm256_add_epi8(slot, _mm256_set1_epi16(static_cast<short>(0x80f0)));
    high_first = _mm256_add_epi8(slot_high, _mm256_set1_epi16(static_cast<short>(0x7080)));
    high_second = _mm256_add_epi8(slot_high, _mm256_set1_epi16(static_cast<short>(0xf080)));
  }
};

// One byte plane of 32 slots in two registers.
struct BytePlane {
  __m256i half[2];

  explicit BytePlane(const std::uint8_t* plane) {
    for (int h = 0; h < 2; ++h)
      half[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + 16 * h)));
  }
  // The plane's byte at each lane's slot, in the lane's low byte (high byte zero) or high byte.
  __m256i low(const PlaneSlots& s) const {
    return _mm256_or_si256(_mm256_shuffle_epi8(half[0], s.low_first), _mm256_shuffle_epi8(half[1], s.low_second));
  }
  __m256i high(const PlaneSlots& s) const {
    return _mm256_or_si256(_mm256_shuffle_epi8(half[0], s.high_first), _mm256_shuffle_epi8(half[1], s.high_second));
  }
};

// A HalfwordSmallTable in registers.
struct HalfwordSmallRegisters {
  BytePlane key_low, key_high, target_low, target_high;
  __m256i multiplier;

  explicit HalfwordSmallRegisters(const HalfwordSmallTable& small)
      : key_low(small.key_low),
        key_high(small.key_high),
        target_low(small.target_low),
        target_high(small.target_high),
        multiplier(_mm256_set1_epi16(static_cast<short>(small.multiplier))) {}

  // Where sixteen values v (16-bit lanes) can be keys.
  PlaneSlots slots_of(__m256i v) const {
    return PlaneSlots(_mm256_srli_epi16(_mm256_mullo_epi16(v, multiplier), 16 - kHalfwordSmallLog2Slots));
  }
  // The key held at each lane's slot.
  __m256i key_at(const PlaneSlots& slots) const { return _mm256_or_si256(key_low.low(slots), key_high.high(slots)); }

  // All ones in the lanes of sixteen values v that are keys.
  __m256i keys(__m256i v) const { return _mm256_cmpeq_epi16(key_at(slots_of(v)), v); }

  // The targets' bits of sixteen keys v (16-bit lanes; an 8-bit target in the low byte, the high
  // byte zero, when Narrow) when all sixteen are keys; false otherwise.
  template <bool Narrow>
  bool lookup(__m256i v, __m256i& t) const {
    const PlaneSlots slots = slots_of(v);
    const __m256i key = key_at(slots);
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(key, v))) != 0xffffffffu) return false;
    t = target_low.low(slots);
    if constexpr (!Narrow) t = _mm256_or_si256(t, target_high.high(slots));
    return true;
  }
};

// The low and high bytes of a HalfwordDisplacedTable's 32 multipliers, as planes.
struct MultiplierBytes {
  std::uint8_t low[kWideDisplacedBuckets], high[kWideDisplacedBuckets];

  explicit MultiplierBytes(const HalfwordDisplacedTable& table) {
    for (std::size_t b = 0; b < kWideDisplacedBuckets; ++b) {
      low[b] = static_cast<std::uint8_t>(table.multipliers[b]);
      high[b] = static_cast<std::uint8_t>(table.multipliers[b] >> 8);
    }
  }
};

// A HalfwordDisplacedTable in registers: both products in 16-bit lanes, sixteen at a time (one
// multiply each, where 32-bit lanes took two for eight), the buckets' multipliers by byte
// shuffles, and the records by load_eight for the even lanes' slots and again for the odd, whose
// halves then fall into place by and, shift and or, with no shuffle across lanes.
struct HalfwordDisplacedRegisters {
  BytePlane multiplier_low, multiplier_high;
  __m256i bucket_multiplier;
  __m128i shift;
  const int* records;

  HalfwordDisplacedRegisters(const HalfwordDisplacedTable& table, const MultiplierBytes& bytes)
      : multiplier_low(bytes.low),
        multiplier_high(bytes.high),
        bucket_multiplier(_mm256_set1_epi16(static_cast<short>(table.bucket_multiplier))),
        shift(_mm_cvtsi32_si128(static_cast<int>(table.shift))),
        records(reinterpret_cast<const int*>(table.records)) {
    static_assert(kWideDisplacedBuckets == 32);
  }
  explicit HalfwordDisplacedRegisters(const HalfwordDisplacedTable& table)
      : HalfwordDisplacedRegisters(table, MultiplierBytes(table)) {}

  // The targets' bits of sixteen keys v (16-bit lanes) when all sixteen are keys; false
  // otherwise. The loads stay in bounds: a slot is below 2^(16 - shift).
  template <bool>
  bool lookup(__m256i v, __m256i& t) const {
    const __m256i x = _mm256_xor_si256(v, _mm256_srli_epi16(v, 8));
    const PlaneSlots buckets(_mm256_srli_epi16(_mm256_mullo_epi16(x, bucket_multiplier), 16 - kWideDisplacedLog2Buckets));
    const __m256i multiplier = _mm256_or_si256(multiplier_low.low(buckets), multiplier_high.high(buckets));
    const __m256i slot = _mm256_srl_epi16(_mm256_mullo_epi16(x, multiplier), shift);
    const __m256i low16 = _mm256_set1_epi32(0xffff);
    const __m256i even = load_eight<4>(records, _mm256_and_si256(slot, low16));
    const __m256i odd = load_eight<4>(records, _mm256_srli_epi32(slot, 16));
    const __m256i key = _mm256_or_si256(_mm256_and_si256(even, low16), _mm256_slli_epi32(odd, 16));
    if (static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(key, v))) != 0xffffffffu) return false;
    t = _mm256_or_si256(_mm256_srli_epi32(even, 16), _mm256_andnot_si256(low16, odd));
    return true;
  }
};

// Sixteen values' marks (16-bit lanes of all ones where a value is a key) as the bits of a mask,
// two steps at a time: packed to bytes and put back in order.
inline std::uint32_t marks_of_two(__m256i first, __m256i second) {
  const __m256i packed = narrow_16_to_8<std::int8_t>(first, second);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
}

template <bool Half>
void candidates(const std::byte* source, std::size_t m, const HalfwordIndex& filter, std::uint64_t* masks) {
  const int* bits = reinterpret_cast<const int*>(filter.bits);
  for (std::size_t w = 0; w < kMapChunkWords; ++w) masks[w] = 0;
  const auto load = [source](std::size_t i) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    if constexpr (Half) x = canonical_halves(x);
    return x;
  };
  std::size_t i = 0;
  if (filter.small != nullptr) {
    // The small table's keys compared in registers: no load per element, and about half the time
    // of the filter's words (int16 -> uint8 with 5 keys, 1% of the elements keys).
    const HalfwordSmallRegisters table(*filter.small);
    for (; i + 32 <= m; i += 32) {
      __builtin_prefetch(source + 2 * i + kAheadBytes);
      const __m256i x = load(i), y = load(i + 16);
      masks[i / 64] |= static_cast<std::uint64_t>(marks_of_two(table.keys(x), table.keys(y))) << (i % 64);
    }
  }
  for (; i + 16 <= m; i += 16) {
    // The source ahead of the chunk as well: a prefetch never faults, and the next chunk follows.
    if (i % 32 == 0) __builtin_prefetch(source + 2 * i + kAheadBytes);
    const __m256i x = load(i);
    const unsigned low = keys_among(bits, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x)));
    const unsigned high = keys_among(bits, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1)));
    masks[i / 64] |= static_cast<std::uint64_t>(low | high << 8) << (i % 64);
  }
  for (; i < m; ++i) {
    std::uint16_t v = load_element<std::uint16_t>(source, i);
    if constexpr (Half) v = canonical_half(v);
    masks[i / 64] |= static_cast<std::uint64_t>(halfword_is_key(filter, v)) << (i % 64);
  }
}

}  // namespace

// Words of 64 marked elements sixteen at a time by patch_eight, the rest one by one.
template <class T>
void halfword_patch(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter,
                    const T* targets, const std::uint64_t* masks) {
  const UpperStateGuard upper_state;
  std::uint64_t partial[kMapChunkWords];
  bool any_partial = false;
  for (std::size_t w = 0; w < kMapChunkWords; ++w) {
    partial[w] = 0;
    if (64 * w >= m) continue;
    if (masks[w] != ~std::uint64_t{0} || 64 * w + 64 > m) {
      partial[w] = masks[w];
      any_partial |= masks[w] != 0;
      continue;
    }
    for (std::size_t i = 64 * w; i < 64 * w + 64; i += 16) {
      __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
      if (filter.half) x = canonical_halves(x);
      patch_eight<T>(target + i * sizeof(T), filter, targets, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x)));
      patch_eight<T>(target + (i + 8) * sizeof(T), filter, targets,
                     _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1)));
    }
  }
  if (any_partial) halfword_patch_body(source, target, m, filter, targets, partial);
}

// Sixteen elements a step by a table that looks up eight elements in 32-bit lanes (the small
// table into 32-bit targets), up to the first step with an element that is no key; from there on
// one by one.
template <class T, class Table>
std::size_t hits_in_32_bit_lanes(const std::byte* source, std::byte* target, std::size_t m,
                                 const HalfwordIndex& filter, const T* targets, const Table& table) {
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    if (i % 32 == 0) __builtin_prefetch(source + 2 * i + kAheadBytes);
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    if (filter.half) x = canonical_halves(x);
    __m256i low, high;
    if (!table.lookup(_mm256_cvtepu16_epi32(_mm256_castsi256_si128(x)), low) ||
        !table.lookup(_mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1)), high))
      break;
    store_eight<T>(target + i * sizeof(T), low);
    store_eight<T>(target + (i + 8) * sizeof(T), high);
  }
  return halfword_hits_from<T>(source, target, i, m, filter, targets);
}

// The same by a table that looks up sixteen elements in 16-bit lanes (the small table by byte
// shuffles, the displaced one), into 8- and 16-bit targets.
template <class T, class Table>
std::size_t hits_in_16_bit_lanes(const std::byte* source, std::byte* target, std::size_t m,
                                 const HalfwordIndex& filter, const T* targets, const Table& table) {
  static_assert(sizeof(T) <= 2);
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    // The source ahead as well (a prefetch never faults): the candidate loop that would have
    // asked for it is skipped on a run of keys.
    if (i % 32 == 0) __builtin_prefetch(source + 2 * i + kAheadBytes);
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    if (filter.half) x = canonical_halves(x);
    __m256i t;
    if (!table.template lookup<sizeof(T) == 1>(x, t)) break;
    if constexpr (sizeof(T) == 2) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + 2 * i), t);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(target + i),
                       narrow_16_to_8<std::uint8_t>(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1)));
    }
  }
  return halfword_hits_from<T>(source, target, i, m, filter, targets);
}

// Sixteen elements a step through the displaced table where there is one (for 8 and 16 bits) or
// the small table (by byte shuffles for T of 8 and 16 bits, in 32-bit lanes for 32), else eight by
// patch_eight with the keys' bits tested; a step with an element that is no key goes on one by
// one.
template <class T>
std::size_t halfword_hits(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter,
                          const T* targets, const HalfwordSmallOf<T>* small, const HalfwordDisplacedTable* displaced) {
  const UpperStateGuard upper_state;
  if constexpr (sizeof(T) <= 2) {
    if (displaced != nullptr)
      return hits_in_16_bit_lanes<T>(source, target, m, filter, targets, HalfwordDisplacedRegisters(*displaced));
    if (small != nullptr)
      return hits_in_16_bit_lanes<T>(source, target, m, filter, targets, HalfwordSmallRegisters(*small));
  } else if constexpr (sizeof(T) == 4) {
    if (small != nullptr)
      return hits_in_32_bit_lanes<T>(source, target, m, filter, targets, SmallTableRegisters(*small));
  }
  std::size_t i = 0;
  for (; i + 8 <= m; i += 8) {
    if (i % 32 == 0) __builtin_prefetch(source + 2 * i + kAheadBytes);
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 2 * i));
    if (filter.half) x = _mm256_castsi256_si128(canonical_halves(_mm256_castsi128_si256(x)));
    if (!patch_eight_keys<T>(target + i * sizeof(T), filter, targets, _mm256_cvtepu16_epi32(x))) break;
  }
  return halfword_hits_from<T>(source, target, i, m, filter, targets);
}

void halfword_candidates(const std::byte* source, std::size_t m, const HalfwordIndex& filter,
                         std::uint64_t* masks) {
  const UpperStateGuard upper_state;
  if (filter.half) {
    candidates<true>(source, m, filter, masks);
  } else {
    candidates<false>(source, m, filter, masks);
  }
}

TESSALINE_HALFWORD_HITS_INSTANCES

template void halfword_patch<std::uint8_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&,
                                           const std::uint8_t*, const std::uint64_t*);
template void halfword_patch<std::uint16_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&,
                                            const std::uint16_t*, const std::uint64_t*);
template void halfword_patch<std::uint32_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&,
                                            const std::uint32_t*, const std::uint64_t*);
template void halfword_patch<std::uint64_t>(const std::byte*, std::byte*, std::size_t, const HalfwordIndex&,
                                            const std::uint64_t*, const std::uint64_t*);

}  // namespace tessaline::avx2
