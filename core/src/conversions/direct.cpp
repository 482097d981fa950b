// The direct instances: exactly the Direct rows of the pair table.
#include "direct.hpp"

namespace tessaline {

#define TESSALINE_INSTANTIATE(S, D) \
  template CastResult convert_direct<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
TESSALINE_PAIRS(Any, Direct, TESSALINE_INSTANTIATE)
#undef TESSALINE_INSTANTIATE

}  // namespace tessaline
