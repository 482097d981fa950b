// The x86-64-v3 lookup of 8-bit sources into 8-bit targets by a ByteExceptions
// (rules/block_map.hpp): the clamp of 32 elements, then in each way the slot of each element's
// set, its change XORed in where its key is the element; where the table fails, the values with
// the top bit set that are no key.
#define TESSALINE_LEVEL_NS avx2
#define TESSALINE_LEVEL_TRAITS "levels/avx2/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/avx2/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"

namespace {

inline __m256i both_lanes(const std::uint8_t* row) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
}

// Shift: 4 where a value's set is its high nibble, 0 where it is its low one. TopBitFails: a
// block holding a value with the top bit set that is no key is left. Ways: the table's, so that
// the ways' rows stay in registers and the loop over them unrolls (with the rows loaded in every
// block, four ways on a Zen 3 core took twice a copy).
template <int Shift, bool TopBitFails, unsigned Ways>
LoopEnd exceptions_blocks(const std::byte* source, std::byte* target, std::size_t n, const ByteExceptions& e) {
  const __m256i low = _mm256_set1_epi8(static_cast<char>(e.low));
  const __m256i high = _mm256_set1_epi8(static_cast<char>(e.high));
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  __m256i key[Ways], change[Ways];
  for (unsigned w = 0; w < Ways; ++w) {
    key[w] = both_lanes(e.key[w]);
    change[w] = both_lanes(e.change[w]);
  }
  std::size_t start = 0;
  for (; start + 32 <= n; start += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + start));
    const __m256i set = _mm256_and_si256(Shift == 0 ? x : _mm256_srli_epi16(x, Shift), nibble);
    __m256i y = _mm256_min_epu8(_mm256_max_epi8(x, low), high);
    __m256i keys = _mm256_setzero_si256();
    for (unsigned w = 0; w < Ways; ++w) {
      const __m256i hit = _mm256_cmpeq_epi8(_mm256_shuffle_epi8(key[w], set), x);
      if constexpr (TopBitFails) keys = _mm256_or_si256(keys, hit);
      y = _mm256_xor_si256(y, _mm256_and_si256(hit, _mm256_shuffle_epi8(change[w], set)));
    }
    if constexpr (TopBitFails) {
      if (_mm256_movemask_epi8(_mm256_andnot_si256(keys, x)) != 0) break;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + start), y);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

// The loop for the table's ways, 0 to kByteExceptionWays.
template <int Shift, bool TopBitFails, unsigned Ways = 0>
LoopEnd exceptions_by_ways(const std::byte* source, std::byte* target, std::size_t n, const ByteExceptions& e) {
  if constexpr (Ways < kByteExceptionWays) {
    if (e.ways != Ways) return exceptions_by_ways<Shift, TopBitFails, Ways + 1>(source, target, n, e);
  }
  return exceptions_blocks<Shift, TopBitFails, Ways>(source, target, n, e);
}

template <int Shift>
LoopEnd exceptions_blocks(const std::byte* source, std::byte* target, std::size_t n, const ByteExceptions& e) {
  return e.top_bit_fails ? exceptions_by_ways<Shift, true>(source, target, n, e)
                         : exceptions_by_ways<Shift, false>(source, target, n, e);
}

}  // namespace

LoopEnd byte_exceptions(const std::byte* source, std::byte* target, std::size_t n, const ByteExceptions& exceptions) {
  const UpperStateGuard upper_state;
  return exceptions.by_high_nibble ? exceptions_blocks<4>(source, target, n, exceptions)
                                   : exceptions_blocks<0>(source, target, n, exceptions);
}

}  // namespace tessaline::avx2
