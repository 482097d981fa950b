#pragma once
// The instruction levels that carry the integer-to-integer empty-map loops: the portable unit,
// and the x86-64-v3 unit, where 256-bit integer min/max/compare make clamping and range tests
// cheap (SSE2 has no 32-bit min/max and no 64-bit compare at all). Each is instantiated for the
// engine pairs in its own unit under core/src/simd/.
#include <cstddef>
#include <limits>
#include <utility>

namespace tessaline {

// The accepted range of an integer pair: the source values that D holds, as values of S. Only
// constants, so every level's unit may use it without sharing any code between levels.
template <class S, class D>
struct IntAcceptedBounds {
  static constexpr S lo = std::cmp_less(std::numeric_limits<S>::min(), std::numeric_limits<D>::min())
                              ? static_cast<S>(std::numeric_limits<D>::min())
                              : std::numeric_limits<S>::min();
  static constexpr S hi = std::cmp_greater(std::numeric_limits<S>::max(), std::numeric_limits<D>::max())
                              ? static_cast<S>(std::numeric_limits<D>::max())
                              : std::numeric_limits<S>::max();
};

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
