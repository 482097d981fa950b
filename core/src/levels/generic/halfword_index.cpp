// The portable loops of a 16-bit source's map index.
#define TESSALINE_LEVEL_NS generic
#define TESSALINE_LEVEL_TRAITS "levels/generic/traits.hpp"
#define TESSALINE_LEVEL_OPS "levels/generic/ops.hpp"
#include "levels/level_unit.hpp"

namespace tessaline::generic {

#include "levels/level_prelude.hpp"
#include "levels/halfword_index_loops.hpp"

// Chooses the instance of halfword_candidates_plain by filter.half, so the flag is a template
// argument fixed for the whole loop instead of a test in each element.
void halfword_candidates(const std::byte* source, std::size_t m, const HalfwordIndex& filter,
                         std::uint64_t* masks) {
  if (filter.half) {
    halfword_candidates_plain<true>(source, m, filter, masks);
  } else {
    halfword_candidates_plain<false>(source, m, filter, masks);
  }
}

TESSALINE_HALFWORD_PATCH_INSTANCES

template <class T>
std::size_t halfword_hits(const std::byte* source, std::byte* target, std::size_t m, const HalfwordIndex& filter,
                          const T* targets, const HalfwordSmallOf<T>*, const HalfwordDisplacedTable*) {
  // This level takes neither the small table nor the displaced table: it runs halfword_hits_from
  // over every element, 0 to m, with targets alone.
  return halfword_hits_from<T>(source, target, 0, m, filter, targets);
}

TESSALINE_HALFWORD_HITS_INSTANCES

}  // namespace tessaline::generic
