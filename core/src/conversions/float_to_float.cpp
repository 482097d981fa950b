// One instance of the float-to-float conversion per float->float engine pair of the table.
#include "float_to_float.hpp"

#include "tessaline/pair_table.hpp"

namespace tessaline {

#define TESSALINE_INSTANTIATE(S, D) \
  template CastResult convert_slice_float_to_float<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
TESSALINE_PAIRS(FF, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
