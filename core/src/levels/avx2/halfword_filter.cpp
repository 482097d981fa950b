// The x86-64-v3 loops of a 16-bit source's map index. The candidate loop first tests 32 elements
// at once against the filter's 256 bloom bits, by shuffles of registers that hold them, and looks
// up only the elements that pass in the bits of all 65,536 values: with a map of 16 keys about
// one element in sixteen passes, and a gather of the bits of every element costs more than the
// shuffles and the lookups of those that pass together.
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"
#include "levels/halfword_filter_loops.hpp"

namespace {

// Sixteen float16 values as canonical_half takes them.
inline __m256i canonical_halves(__m256i x) {
  const __m256i nan = _mm256_cmpgt_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x7fff)), _mm256_set1_epi16(0x7c00));
  x = _mm256_blendv_epi8(x, _mm256_set1_epi16(0x7e00), nan);
  return _mm256_andnot_si256(_mm256_cmpeq_epi16(x, _mm256_set1_epi16(static_cast<short>(0x8000))), x);
}

struct Bloom {
  __m256i low;   // bloom bytes 0-15 in both 128-bit lanes
  __m256i high;  // bytes 16-31
  __m256i powers;
};

// The elements of a and b (in that order) whose hash has its bloom bit set.
inline std::uint32_t bloom_passes(const Bloom& bloom, __m256i a, __m256i b) {
  const __m256i low_byte = _mm256_set1_epi16(0xff);
  const __m256i ha = _mm256_and_si256(_mm256_xor_si256(a, _mm256_srli_epi16(a, 8)), low_byte);
  const __m256i hb = _mm256_and_si256(_mm256_xor_si256(b, _mm256_srli_epi16(b, 8)), low_byte);
  const __m256i h = _mm256_permute4x64_epi64(_mm256_packus_epi16(ha, hb), 0xD8);
  const __m256i at = _mm256_and_si256(_mm256_srli_epi16(h, 3), _mm256_set1_epi8(0x1f));
  // The shuffle gives 0 where an index has its top bit set: the low row for bytes 0-15, the high
  // one for 16-31.
  const __m256i low = _mm256_shuffle_epi8(bloom.low, _mm256_adds_epu8(at, _mm256_set1_epi8(0x70)));
  const __m256i high = _mm256_shuffle_epi8(bloom.high, _mm256_sub_epi8(at, _mm256_set1_epi8(16)));
  const __m256i bit = _mm256_shuffle_epi8(bloom.powers, _mm256_and_si256(h, _mm256_set1_epi8(7)));
  const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_or_si256(low, high), bit), bit);
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(set));
}

template <bool Half>
void candidates(const std::byte* source, std::size_t m, const HalfwordFilter& filter, std::uint64_t* masks) {
  const __m128i bloom_low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filter.bloom));
  const __m128i bloom_high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(filter.bloom + 16));
  const Bloom bloom{_mm256_broadcastsi128_si256(bloom_low), _mm256_broadcastsi128_si256(bloom_high),
                    _mm256_set1_epi64x(0x8040201008040201)};
  for (std::size_t w = 0; w < kMapChunkWords; ++w) masks[w] = 0;
  std::size_t i = 0;
  for (; i + 32 <= m; i += 32) {
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i + 32));
    if constexpr (Half) {
      a = canonical_halves(a);
      b = canonical_halves(b);
    }
    std::uint32_t passes = bloom_passes(bloom, a, b);
    for (std::uint32_t left = passes; left != 0; left &= left - 1) {
      const unsigned j = static_cast<unsigned>(__builtin_ctz(left));
      std::uint16_t v = load_element<std::uint16_t>(source, i + j);
      if constexpr (Half) v = canonical_half(v);
      if (!halfword_is_key(filter, v)) passes &= ~(std::uint32_t{1} << j);
    }
    masks[i / 64] |= static_cast<std::uint64_t>(passes) << (i % 64);
  }
  for (; i < m; ++i) {
    std::uint16_t v = load_element<std::uint16_t>(source, i);
    if constexpr (Half) v = canonical_half(v);
    masks[i / 64] |= static_cast<std::uint64_t>(halfword_is_key(filter, v)) << (i % 64);
  }
}

}  // namespace

void halfword_candidates(const std::byte* source, std::size_t m, const HalfwordFilter& filter,
                         std::uint64_t* masks) {
  const UpperStateGuard upper_state;
  if (filter.half) {
    candidates<true>(source, m, filter, masks);
  } else {
    candidates<false>(source, m, filter, masks);
  }
}

TESSALINE_HALFWORD_PATCH_INSTANCES

}  // namespace tessaline::avx2
