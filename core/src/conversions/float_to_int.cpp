// The float->integer instances: exactly the FI rows of the pair table.
#include "float_to_int.hpp"

#include "tessaline/pair_table.hpp"

namespace tessaline {

#define TESSALINE_INSTANTIATE(S, D) \
  template CastResult convert_slice_float_to_int<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
TESSALINE_PAIRS(FI, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
