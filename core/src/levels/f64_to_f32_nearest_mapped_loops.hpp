// float64 -> float32 to nearest, ties to even, with a short scalar map, at the portable level (the
// same per lane; x86-64-v3 has its own in registers, avx2/f64_to_f32_nearest_mapped_loops.hpp).
// Deliberately without #pragma once: the level's unit includes it inside its own namespace (see
// level_unit.hpp).
//
// A block is converted (under the default rounding direction, which every conversion runs under,
// the conversion instruction rounds to nearest, ties to even, and a NaN keeps its sign and the top
// bits of its payload, as the element rule does), then the map's targets blended in as bits. With
// Check a block holding a finite element that became an infinity, and that the map does not take,
// is left unwritten (Left) for the element rule; with Clamp that infinity is stored.
#if !defined(TESSALINE_F64_TO_F32_NEAREST_MAPPED_LOOPS)
#define TESSALINE_F64_TO_F32_NEAREST_MAPPED_LOOPS

#include "levels/level_prelude.hpp"
#include "levels/f64_to_f32_nearest_mapped_entries.hpp"
#include "levels/map_blend.hpp"

template <RangeRule Rule, std::size_t Entries>
LoopEnd f64_to_f32_nearest_mapped(const std::byte* source, std::byte* target, std::size_t n,
                                  const BlockMapOf<f64, f32>& map_of_run) {
  const UpperStateGuard upper_state;
  const BlockMapOf<f64, f32> map = map_of_run;  // a copy no store can reach
  std::size_t start = 0;
  for (; start + kNarrowBlock <= n; start += kNarrowBlock) {
    std::uint32_t out[kNarrowBlock];
    std::uint64_t overflow = 0;
    for (std::size_t j = 0; j < kNarrowBlock; ++j) {
      const double x = load_element<f64>(source, start + j);
      const float r = static_cast<float>(x);
      std::uint32_t y = __builtin_bit_cast(std::uint32_t, r);
      const std::uint64_t hit = map_lane<std::uint64_t, Entries>(map, x, y);
      if constexpr (Rule == RangeRule::Check)
        overflow |= static_cast<std::uint64_t>(__builtin_isinf(r) && !__builtin_isinf(x)) & (hit ^ 1);
      out[j] = y;
    }
    if (overflow != 0) break;
    __builtin_memcpy(target + start * sizeof(f32), out, sizeof out);
  }
  return {start, start == n ? LoopStop::Done : LoopStop::Left};
}

#endif  // TESSALINE_F64_TO_F32_NEAREST_MAPPED_LOOPS
