// The portable integer-to-integer loops, for every engine pair, and the direct widenings, for
// every direct pair (the identities never call theirs: they are one memmove).
#include "levels/level_unit.hpp"

namespace tessaline::generic {

#include "levels/upper_state.hpp"
#include "levels/int_to_int_loops.hpp"
#include "levels/direct_loops.hpp"

#define TESSALINE_INSTANTIATE(S, D)                                                   \
  template LoopEnd int_clamp<S, D>(const std::byte*, std::byte*, std::size_t); \
  template LoopEnd int_wrap<S, D>(const std::byte*, std::byte*, std::size_t);  \
  template LoopEnd int_checked<S, D>(const std::byte*, std::byte*, std::size_t);
TESSALINE_PAIRS(II, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

#define TESSALINE_INSTANTIATE(S, D) template LoopEnd widen<S, D>(const std::byte*, std::byte*, std::size_t);
TESSALINE_PAIRS(Any, Direct, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline::generic
