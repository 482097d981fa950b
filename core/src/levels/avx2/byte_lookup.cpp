// The x86-64-v3 lookup of 8-bit sources in the table of their 256 values (rules/block_map.hpp's
// ByteTableOf): 8-bit targets by shuffles, wider ones by a load per element, the fail flags as a
// bitmap tested by three shuffles, 32 elements per block.
#define TESSALINE_LEVEL_NS avx2
#define TESSALINE_LEVEL_TRAITS "levels/avx2/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"

namespace {

// 256 table entries as sixteen rows of 16 for look_up: the rows of the values below 128 (h, their
// high nibble, from 0 to 7) as rows[7 - h] = row h XOR row h + 1 (row 7 alone in rows[0]), those
// from 128 on likewise in rows[8..15].
struct LookupRows {
  std::uint8_t row[16][16];
};

LookupRows combined_rows(const std::uint8_t* entries) {
  LookupRows rows;
  for (int half = 0; half < 2; ++half) {
    for (int j = 0; j < 8; ++j) {
      const int h = 8 * half + 7 - j;
      __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * h));
      if (j > 0) r = _mm_xor_si128(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * (h + 1))));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rows.row[8 * half + j]), r);
    }
  }
  return rows;
}

inline __m256i both_lanes(const std::uint8_t* row) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}

// N registers of 32 bytes each looked up at once in combined rows. The shuffle takes the low four
// bits of an index and gives 0 where its top bit is set, so for x below 128 the index x + 16 j,
// saturated, takes rows[j] exactly where x's high nibble is at most 7 - j: XORed up, the rows
// leave row h of the table. The values from 128 on do the same with x XOR 0x80 and rows[8 + j],
// and each half's indices clear the other half's lanes. Two or more registers share each row's
// load.
template <int N>
inline void look_up(const LookupRows& rows, const __m256i (&x)[N], __m256i (&y)[N]) {
  const __m256i step = _mm256_set1_epi8(16);
  const __m256i top = _mm256_set1_epi8(static_cast<char>(0x80));
  __m256i low[N];
  __m256i high[N];
  for (int q = 0; q < N; ++q) {
    low[q] = x[q];
    high[q] = _mm256_xor_si256(x[q], top);
  }
  for (int j = 0; j < 8; ++j) {
    const __m256i low_row = both_lanes(rows.row[j]);
    const __m256i high_row = both_lanes(rows.row[8 + j]);
    for (int q = 0; q < N; ++q) {
      if (j > 0) {
        low[q] = _mm256_adds_epu8(low[q], step);
        high[q] = _mm256_adds_epu8(high[q], step);
      }
      const __m256i part =
          _mm256_xor_si256(_mm256_shuffle_epi8(low_row, low[q]), _mm256_shuffle_epi8(high_row, high[q]));
      y[q] = j == 0 ? part : _mm256_xor_si256(y[q], part);
    }
  }
}

inline __m256i look_up(const LookupRows& rows, __m256i x) {
  const __m256i in[1] = {x};
  __m256i out[1];
  look_up<1>(rows, in, out);
  return out[0];
}

// The values that fail, as a bitmap: bit h of low[l] for the value 16 h + l below 128, of high[l]
// for the value 128 + 16 h + l. Testing 32 elements costs 9 operations, where looking their flags
// up as a table (LookupRows) cost 47: with it, uint8 -> int8 by a table that can fail took 3.5 to
// 4 times a copy, twice the table alone; with the bitmap, 2.4. Built only for a table that can
// fail (nullptr: none fails).
struct FailBits {
  __m256i low, high, bit;

  explicit FailBits(const std::uint8_t* fails) {
    alignas(16) std::uint8_t rows[2][16] = {};
    for (unsigned v = 0; fails != nullptr && v < 256; ++v)
      if (fails[v]) rows[v >> 7][v & 15] |= static_cast<std::uint8_t>(1u << ((v >> 4) & 7));
    low = both_lanes(rows[0]);
    high = both_lanes(rows[1]);
    bit = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,
                           1, 2, 4, 8, 16, 32, 64, -128);
  }

  // Each element's row of bits (its low nibble's, of its half) and the bit of its high nibble:
  // the shuffle gives 0 where an index has its top bit set, which leaves each half to its own.
  __m256i rows(__m256i x) const {
    return _mm256_or_si256(_mm256_shuffle_epi8(low, x),
                           _mm256_shuffle_epi8(high, _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)))));
  }
  __m256i bits(__m256i x) const {
    return _mm256_shuffle_epi8(bit, _mm256_and_si256(_mm256_srli_epi16(x, 4), _mm256_set1_epi8(0x0f)));
  }
  bool any(__m256i x) const { return !_mm256_testz_si256(rows(x), bits(x)); }
  bool any(__m256i x, __m256i y) const {
    return !_mm256_testz_si256(rows(x), bits(x)) || !_mm256_testz_si256(rows(y), bits(y));
  }
};

inline __m256i load(const std::byte* in) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)); }
inline void store(std::byte* out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

}  // namespace

// Two blocks per step while they last; a step whose pair holds a failing element leaves it to the
// single blocks, which find the block.
LoopEnd byte_lookup(const std::byte* source, std::byte* target, std::size_t n, const ByteTable& table) {
  const UpperStateGuard upper_state;
  const LookupRows results = combined_rows(table.result);
  const FailBits fails(table.can_fail ? table.fails : nullptr);
  std::size_t start = 0;
  for (; start + 64 <= n; start += 64) {
    const __m256i x[2] = {load(source + start), load(source + start + 32)};
    if (table.can_fail && fails.any(x[0], x[1])) break;
    __m256i y[2];
    look_up<2>(results, x, y);
    store(target + start, y[0]);
    store(target + start + 32, y[1]);
  }
  for (; start + 32 <= n; start += 32) {
    const __m256i x = load(source + start);
    if (table.can_fail && fails.any(x)) break;
    store(target + start, look_up(results, x));
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

// Eight elements per load of their bytes, each entry by a load of its own, which the compiler
// keeps scalar: the processor issues several loads a cycle, where a gather of eight entries costs
// more than eight loads on some (a Zen 3 core, on which 10^7 dense elements with 256 keys took,
// against a copy, 1.6 instead of 2.4 times into float32, 3.0 instead of 4.5 into uint16 and 1.15
// instead of 1.5 into float64). The fail flags are still tested 32 at a time, in registers.
template <class T>
inline void look_up_wide(const std::byte* in, std::byte* out, const T* entries) {
  for (int q = 0; q < 4; ++q) {
    std::uint64_t bytes;
    std::memcpy(&bytes, in + 8 * q, 8);
    for (int b = 0; b < 8; ++b)
      std::memcpy(out + sizeof(T) * (8 * q + b), &entries[(bytes >> (8 * b)) & 0xff], sizeof(T));
  }
}

template <class T>
LoopEnd byte_lookup_wide(const std::byte* source, std::byte* target, std::size_t n, const ByteTableOf<T>& table) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  const UpperStateGuard upper_state;
  const FailBits fails(table.can_fail ? table.fails : nullptr);
  std::size_t start = 0;
  for (; start + 32 <= n; start += 32) {
    if (table.can_fail && fails.any(load(source + start))) break;
    look_up_wide(source + start, target + start * sizeof(T), table.result);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

template LoopEnd byte_lookup_wide<std::uint16_t>(const std::byte*, std::byte*, std::size_t,
                                                 const ByteTableOf<std::uint16_t>&);
template LoopEnd byte_lookup_wide<std::uint32_t>(const std::byte*, std::byte*, std::size_t,
                                                 const ByteTableOf<std::uint32_t>&);
template LoopEnd byte_lookup_wide<std::uint64_t>(const std::byte*, std::byte*, std::size_t,
                                                 const ByteTableOf<std::uint64_t>&);

}  // namespace tessaline::avx2
