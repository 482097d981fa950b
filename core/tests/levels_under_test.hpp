#pragma once
// Which levels' loops the tests can call directly on this processor, whatever the dispatchers
// would pick (the tests call every level that runs here, not only the chosen one).
#include "levels/levels.hpp"
#include "tessaline/cpu_features.hpp"

namespace tessaline::testing {

inline bool runs_here(Level level) {
  const CpuFeatures f = cpu_features();
  return level == Level::Avx2 ? f.x86_64_v3() : level == Level::Avx ? f.avx : true;
}

// The f16c level's code needs AVX and F16C.
inline bool f16c_runs_here() {
  const CpuFeatures f = cpu_features();
  return f.avx && f.f16c;
}

}  // namespace tessaline::testing
