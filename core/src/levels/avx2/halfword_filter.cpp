// The x86-64-v3 candidate loop of a 16-bit source's map index: sixteen elements per step, each
// one's word of the filter's bits fetched by a gather and its bit shifted to the top.
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"

namespace {

// The bits of eight values (in 32-bit lanes) as a byte mask.
inline unsigned keys_among(const int* bits, __m256i v) {
  const __m256i word = _mm256_i32gather_epi32(bits, _mm256_srli_epi32(v, 5), 4);
  const __m256i bit = _mm256_srlv_epi32(word, _mm256_and_si256(v, _mm256_set1_epi32(31)));
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_slli_epi32(bit, 31))));
}

template <bool Half>
void candidates(const std::byte* source, std::size_t m, const HalfwordFilter& filter, std::uint64_t* masks) {
  const int* bits = reinterpret_cast<const int*>(filter.bits);
  for (std::size_t w = 0; w < kMapChunkWords; ++w) masks[w] = 0;
  std::size_t i = 0;
  for (; i + 16 <= m; i += 16) {
    __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    if constexpr (Half) {
      const __m256i nan = _mm256_cmpgt_epi16(_mm256_and_si256(x, _mm256_set1_epi16(0x7fff)), _mm256_set1_epi16(0x7c00));
      x = _mm256_blendv_epi8(x, _mm256_set1_epi16(0x7e00), nan);
      x = _mm256_andnot_si256(_mm256_cmpeq_epi16(x, _mm256_set1_epi16(static_cast<short>(0x8000))), x);
    }
    const unsigned low = keys_among(bits, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(x)));
    const unsigned high = keys_among(bits, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(x, 1)));
    masks[i / 64] |= static_cast<std::uint64_t>(low | high << 8) << (i % 64);
  }
  for (; i < m; ++i) {
    std::uint16_t v = load_element<std::uint16_t>(source, i);
    if constexpr (Half) v = canonical_half(v);
    masks[i / 64] |= static_cast<std::uint64_t>((filter.bits[v >> 5] >> (v & 31u)) & 1u) << (i % 64);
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

}  // namespace tessaline::avx2
