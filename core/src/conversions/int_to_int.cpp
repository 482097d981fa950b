// One instance of the integer-to-integer conversion per integer engine pair of the table.
#include "int_to_int.hpp"

namespace tessaline {

#define TESSALINE_INSTANTIATE(S, D) \
  template CastResult convert_slice_int_to_int<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
TESSALINE_PAIRS(II, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
