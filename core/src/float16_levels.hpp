#pragma once
// The instruction levels that carry the float16 empty-map loops: the portable unit, with the
// software conversions inline, and the x86-64-v3 unit, where F16C converts eight elements per
// instruction (its loops run only when cpu_has_f16c() says F16C is there too: pick_with_f16c).
// Each level's unit under core/src/simd/ compiles float16_kernels.hpp into its own namespace.
// Every loop gives the bits of the element path, element for element.
#include <cstddef>

namespace tessaline {

#define TESSALINE_DECLARE_FLOAT16_KERNELS(LEVEL)                                                   \
  namespace LEVEL {                                                                                \
  /* Exact widenings of n elements. */                                                             \
  void f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n);                \
  void f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n);                \
  /* float32 -> float16 to nearest, ties to even, of n elements; overflows store infinities. */    \
  void f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n);              \
  /* The same by whole blocks while no finite element of a block becomes an infinity: returns the  \
     index of the first element not written (the start of that block, or of the last partial     \
     block). */                                                                                    \
  std::size_t f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n); \
  }
TESSALINE_DECLARE_FLOAT16_KERNELS(generic)
TESSALINE_DECLARE_FLOAT16_KERNELS(avx2)
#undef TESSALINE_DECLARE_FLOAT16_KERNELS

using Float16Loop = void (*)(const std::byte*, std::byte*, std::size_t);
using Float16PrefixLoop = std::size_t (*)(const std::byte*, std::byte*, std::size_t);

}  // namespace tessaline
