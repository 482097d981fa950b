// The candidates of a long map on a 32- or 64-bit source, at the portable level: element by
// element, which the gathers of the filter's words would not beat in SSE2.
#define TESSALINE_LEVEL_NS generic
#define TESSALINE_LEVEL_TRAITS "levels/generic/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/generic/ops.hpp"
#include "levels/level_unit.hpp"
#include "levels/wide_filter.hpp"

namespace tessaline::generic {

#include "levels/level_prelude.hpp"
#include "levels/wide_filter_loops.hpp"

template <class S>
void wide_candidates(const std::byte* source, std::size_t m, const WideFilter<S>& filter, std::uint64_t* masks) {
  for (std::size_t w = 0; w < kMapChunkWords; ++w) {
    const std::size_t begin = w * 64 < m ? w * 64 : m;
    const std::size_t end = begin + 64 < m ? begin + 64 : m;
    masks[w] = wide_candidate_bits(source, begin, end, filter);
  }
}

template <class S, class T>
std::size_t wide_hits(const std::byte* source, std::byte* target, std::size_t m, const WideSlots& table) {
  return wide_hits_from<S, T>(source, target, 0, m, table);
}

TESSALINE_WIDE_CANDIDATE_INSTANCES

}  // namespace tessaline::generic
