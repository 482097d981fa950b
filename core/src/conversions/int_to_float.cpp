// One instance of the integer-to-float conversion per integer->float engine pair of the table.
#include "int_to_float.hpp"

#include "tessaline/pair_table.hpp"

namespace tessaline {

#define TESSALINE_INSTANTIATE(S, D) \
  template CastResult convert_slice_int_to_float<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
TESSALINE_PAIRS(IF, Engine, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
