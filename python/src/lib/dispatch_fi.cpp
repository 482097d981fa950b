// The dispatch entries of the FI pairs.
#include "lib/dispatch_pairs_impl.hpp"

namespace quintrel {

#define QUINTREL_FI(S, D, FAMILY, KIND) QUINTREL_PAIR_ENTRIES_OF(FI, S, D, FAMILY)
TESSALINE_PAIR_TABLE(QUINTREL_FI)
#undef QUINTREL_FI

}  // namespace quintrel
