// The dispatch entries of the FF pairs.
#include "lib/dispatch_pairs_impl.hpp"

namespace quintrel {

#define QUINTREL_FF(S, D, FAMILY, KIND) QUINTREL_PAIR_ENTRIES_OF(FF, S, D, FAMILY)
TESSALINE_PAIR_TABLE(QUINTREL_FF)
#undef QUINTREL_FF

}  // namespace quintrel
