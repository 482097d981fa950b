// The x86-64-v3 lookup of a WideDisplacedTable (levels/wide_filter.hpp): the buckets' multipliers
// in registers, the slots' keys and targets by a load_eight each (fewer steps measured faster than
// loading key and target together, or than 64 buckets' multipliers looked up in eight
// registers). Deliberately without #pragma once: the x86-64-v3 unit that needs it includes it
// inside its namespace (see level_unit.hpp).
#if !defined(TESSALINE_DISPLACED_TABLE_LOOKUP)
#define TESSALINE_DISPLACED_TABLE_LOOKUP

#include "levels/level_prelude.hpp"
#include "levels/avx2/small_table_lookup.hpp"

struct DisplacedTableRegisters {
  __m256i multipliers[4];
  __m256i bucket_multiplier;
  __m128i shift;
  const int* keys;
  const int* targets;

  explicit DisplacedTableRegisters(const WideDisplacedTable& table)
      : bucket_multiplier(_mm256_set1_epi32(static_cast<int>(table.bucket_multiplier))),
        shift(_mm_cvtsi32_si128(static_cast<int>(table.shift))),
        keys(reinterpret_cast<const int*>(table.keys)),
        targets(reinterpret_cast<const int*>(table.targets)) {
    static_assert(kWideDisplacedBuckets == 32);
    for (int r = 0; r < 4; ++r)
      multipliers[r] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table.multipliers + 8 * r));
  }

  // The targets' bits of eight keys v (32-bit lanes) when all eight are keys; false otherwise.
  bool lookup(__m256i v, __m256i& t) const {
    const __m256i x = _mm256_xor_si256(v, _mm256_srli_epi32(v, 16));
    const __m256i h = _mm256_mullo_epi32(x, bucket_multiplier);
    const __m256i multiplier = lookup_32(multipliers, _mm256_srli_epi32(h, 32 - kWideDisplacedLog2Buckets), h);
    const __m256i s = _mm256_srl_epi32(_mm256_mullo_epi32(x, multiplier), shift);
    const __m256i key = load_eight<4>(keys, s);
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(key, v))) != 0xff) return false;
    t = load_eight<4>(targets, s);
    return true;
  }
};

#endif  // TESSALINE_DISPLACED_TABLE_LOOKUP
