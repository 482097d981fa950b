// The float->integer instances: exactly the FI rows of the pair table.
#include "float_to_int.hpp"

#include "tessaline/pair_table.hpp"

namespace tessaline {

// Every family and kind pairing needs a macro, even an empty one, or rows of that pairing would
// expand to an undefined name and fail to compile.
#define INSTANTIATE_II_Engine(S, D)
#define INSTANTIATE_II_Direct(S, D)
#define INSTANTIATE_IF_Engine(S, D)
#define INSTANTIATE_IF_Direct(S, D)
#define INSTANTIATE_FF_Engine(S, D)
#define INSTANTIATE_FF_Direct(S, D)
#define INSTANTIATE_FI_Direct(S, D)
// Only rows of family FI and kind Engine emit an explicit instantiation definition of the slice
// conversion.
#define INSTANTIATE_FI_Engine(S, D) \
  template CastResult convert_slice_float_to_int<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
// Pastes a row's family and kind into one macro name, so a row (S, D, FI, Engine) becomes
// INSTANTIATE_FI_Engine(S, D).
#define INSTANTIATE_ROW(S, D, FAMILY, KIND) INSTANTIATE_##FAMILY##_##KIND(S, D)

TESSALINE_PAIR_TABLE(INSTANTIATE_ROW)

#undef INSTANTIATE_ROW
#undef INSTANTIATE_FI_Engine
#undef INSTANTIATE_FI_Direct
#undef INSTANTIATE_FF_Direct
#undef INSTANTIATE_FF_Engine
#undef INSTANTIATE_IF_Direct
#undef INSTANTIATE_IF_Engine
#undef INSTANTIATE_II_Direct
#undef INSTANTIATE_II_Engine

}  // namespace tessaline
