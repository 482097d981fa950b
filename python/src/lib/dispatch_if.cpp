// The dispatch entries of the IF pairs.
#include "lib/dispatch_pairs_impl.hpp"

namespace quintrel {

#define QUINTREL_IF(S, D, FAMILY, KIND) QUINTREL_PAIR_ENTRIES_OF(IF, S, D, FAMILY)
TESSALINE_PAIR_TABLE(QUINTREL_IF)
#undef QUINTREL_IF

}  // namespace quintrel
