// The x86-64-v3 lookup of a WideSmallTable (levels/wide_filter.hpp) in registers, for the hits
// loops of both map indexes. Deliberately without #pragma once: each x86-64-v3 unit that needs
// it includes it inside its namespace (see level_unit.hpp).
#if !defined(TESSALINE_SMALL_TABLE_LOOKUP)
#define TESSALINE_SMALL_TABLE_LOOKUP

#include "levels/level_prelude.hpp"

// One of 32 32-bit values in four registers, for each lane's slot h in its top five bits.
inline __m256i lookup_32(const __m256i (&r)[4], __m256i index, __m256i h) {
  const __m256 bit3 = _mm256_castsi256_ps(_mm256_slli_epi32(h, 1));
  const __m256 low = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(r[0], index)),
                                      _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(r[1], index)), bit3);
  const __m256 high = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(r[2], index)),
                                       _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(r[3], index)), bit3);
  return _mm256_castps_si256(_mm256_blendv_ps(low, high, _mm256_castsi256_ps(h)));
}

// The small table's keys and targets in registers, with its multiplier.
struct SmallTableRegisters {
  __m256i keys[4];
  __m256i targets[4];
  __m256i multiplier;

  explicit SmallTableRegisters(const WideSmallTable& small) {
    for (int r = 0; r < 4; ++r) {
      keys[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(small.keys + 8 * r));
      targets[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(small.targets + 8 * r));
    }
    multiplier = _mm256_set1_epi32(static_cast<int>(small.multiplier));
  }

  // The targets' bits of eight keys v (32-bit lanes) when all eight are keys; false otherwise.
  bool lookup(__m256i v, __m256i& t) const {
    const __m256i h = _mm256_mullo_epi32(v, multiplier);
    const __m256i index = _mm256_srli_epi32(h, 32 - kWideSmallLog2Slots);
    if (keys_at(v, index, h) != 0xff) return false;
    t = lookup_32(targets, index, h);
    return true;
  }

  // Which of eight values v (32-bit lanes) are keys, as the low eight bits of a mask.
  unsigned keys_among(__m256i v) const {
    const __m256i h = _mm256_mullo_epi32(v, multiplier);
    return keys_at(v, _mm256_srli_epi32(h, 32 - kWideSmallLog2Slots), h);
  }

 private:
  unsigned keys_at(__m256i v, __m256i index, __m256i h) const {
    const __m256i key = lookup_32(keys, index, h);
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(key, v))));
  }
};

#endif  // TESSALINE_SMALL_TABLE_LOOKUP
