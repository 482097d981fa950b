#pragma once
// The widening loops of the direct pairs, compiled once per instruction level
// (direct_kernels.hpp, one unit per level under core/src/simd/): at x86-64-v3 the packed
// conversions take 256 bits at a time. Only declarations here.
#include <cstddef>

namespace tessaline {

#define TESSALINE_DECLARE_WIDEN(LEVEL) \
  namespace LEVEL {                    \
  template <class S, class D>          \
  void widen_run(const std::byte* source, std::byte* target, std::size_t n); \
  }
TESSALINE_DECLARE_WIDEN(generic)
TESSALINE_DECLARE_WIDEN(avx2)
#undef TESSALINE_DECLARE_WIDEN

}  // namespace tessaline
