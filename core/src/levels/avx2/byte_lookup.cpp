// The x86-64-v3 lookup of 8-bit sources in the table of their 256 values (rules/block_map.hpp's
// ByteTableOf): 8-bit targets by shuffles, wider ones by gathers, 32 elements per block.
#include "levels/level_unit.hpp"

namespace tessaline::avx2 {

#include "levels/level_prelude.hpp"

namespace {

// 32 bytes of a ByteTable's 256 looked up at once, by a shuffle of each of its sixteen rows of 16
// entries. The shuffle takes the low four bits of an index and gives 0 where its top bit is set:
// x minus the row's first value, saturated upwards by 0x70, keeps those low bits and has the top
// bit clear exactly where x lies in the row. No blend: each row is ORed in, independently.
inline __m256i look_up(const std::uint8_t* entries, __m256i x) {
  const __m256i row_step = _mm256_set1_epi8(16);
  const __m256i lift = _mm256_set1_epi8(0x70);
  __m256i y = _mm256_setzero_si256();
  __m256i from_row = x;  // x - 16 * row, modulo 256
  for (int row = 0; row < 16; ++row) {
    const __m256i part = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + 16 * row)));
    y = _mm256_or_si256(y, _mm256_shuffle_epi8(part, _mm256_adds_epu8(from_row, lift)));
    from_row = _mm256_sub_epi8(from_row, row_step);
  }
  return y;
}

inline void store(std::byte* out, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v); }

}  // namespace

LoopEnd byte_lookup(const std::byte* source, std::byte* target, std::size_t n, const ByteTable& table) {
  const UpperStateGuard upper_state;
  std::size_t start = 0;
  for (; start + 32 <= n; start += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + start));
    if (table.can_fail && _mm256_movemask_epi8(look_up(table.fails, x)) != 0) break;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + start), look_up(table.result, x));
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

// Eight elements per gather of 32-bit results (a 16-bit result is the low half of the 32 bits at
// its address, which the table's layout keeps inside), four per gather of 64-bit ones.
template <class T>
LoopEnd byte_lookup_wide(const std::byte* source, std::byte* target, std::size_t n, const ByteTableOf<T>& table) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
  const UpperStateGuard upper_state;
  std::size_t start = 0;
  for (; start + 32 <= n; start += 32) {
    if (table.can_fail) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + start));
      if (_mm256_movemask_epi8(look_up(table.fails, x)) != 0) break;
    }
    std::byte* out = target + start * sizeof(T);
    __m256i half[4];
    for (int q = 0; q < 4; ++q) {
      const __m256i at = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + start + 8 * q)));
      if constexpr (sizeof(T) == 8) {
        const auto* entries = reinterpret_cast<const long long*>(table.result);
        store(out + 64 * q, _mm256_i32gather_epi64(entries, _mm256_castsi256_si128(at), 8));
        store(out + 64 * q + 32, _mm256_i32gather_epi64(entries, _mm256_extracti128_si256(at, 1), 8));
      } else if constexpr (sizeof(T) == 4) {
        store(out + 32 * q, _mm256_i32gather_epi32(reinterpret_cast<const int*>(table.result), at, 4));
      } else {
        half[q] = _mm256_and_si256(_mm256_i32gather_epi32(reinterpret_cast<const int*>(table.result), at, 2),
                                   _mm256_set1_epi32(0xffff));
      }
    }
    if constexpr (sizeof(T) == 2) {
      store(out, _mm256_permute4x64_epi64(_mm256_packus_epi32(half[0], half[1]), 0xD8));
      store(out + 32, _mm256_permute4x64_epi64(_mm256_packus_epi32(half[2], half[3]), 0xD8));
    }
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
