// One instance of the float-to-float conversion per float->float engine pair of the table.
#include "float_to_float.hpp"

#include "tessaline/pair_table.hpp"

namespace tessaline {

#define TESSALINE_INSTANTIATE_IF_Engine(S, D)
#define TESSALINE_INSTANTIATE_IF_Direct(S, D)
#define TESSALINE_INSTANTIATE_II_Engine(S, D)
#define TESSALINE_INSTANTIATE_II_Direct(S, D)
#define TESSALINE_INSTANTIATE_FI_Engine(S, D)
#define TESSALINE_INSTANTIATE_FI_Direct(S, D)
#define TESSALINE_INSTANTIATE_FF_Engine(S, D) \
  template CastResult convert_slice_float_to_float<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
#define TESSALINE_INSTANTIATE_FF_Direct(S, D)
#define TESSALINE_INSTANTIATE(S, D, FAMILY, KIND) TESSALINE_INSTANTIATE_##FAMILY##_##KIND(S, D)
TESSALINE_PAIR_TABLE(TESSALINE_INSTANTIATE)

}  // namespace tessaline
