// The dispatch entries of the II pairs.
#include "lib/dispatch_pairs_impl.hpp"

namespace quintrel {

#define QUINTREL_II(S, D, FAMILY, KIND) QUINTREL_PAIR_ENTRIES_OF(II, S, D, FAMILY)
TESSALINE_PAIR_TABLE(QUINTREL_II)
#undef QUINTREL_II

}  // namespace quintrel
