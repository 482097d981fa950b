#pragma once
// The instruction levels that carry the integer-to-integer empty-map loops: the portable unit,
// and the x86-64-v3 unit, where 256-bit integer min/max/compare make clamping and range tests
// cheap (SSE2 has no 32-bit min/max and no 64-bit compare at all). Each is instantiated for the
// engine pairs in its own unit under core/src/simd/.
#include <cstddef>

namespace tessaline {

#define TESSALINE_DECLARE_INT_KERNELS(LEVEL)                                               \
  namespace LEVEL {                                                                       \
  template <class S, class D>                                                             \
  void clamp_run(const std::byte* source, std::byte* target, std::size_t n);              \
  template <class S, class D>                                                             \
  void wrap_run(const std::byte* source, std::byte* target, std::size_t n);               \
  template <class S, class D>                                                             \
  std::size_t checked_prefix_run(const std::byte* source, std::byte* target, std::size_t n); \
  }
TESSALINE_DECLARE_INT_KERNELS(generic)
TESSALINE_DECLARE_INT_KERNELS(avx2)
#undef TESSALINE_DECLARE_INT_KERNELS

}  // namespace tessaline
