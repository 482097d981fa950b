#pragma once
// The kernels of the vector fast paths, one set per instruction level, each in its own unit
// under core/src/simd/ compiled with that level's flags. A kernel has the same name at every
// level that has it; the portable level has only the three clamp kernels, as element loops.
// Kernels convert the first min(source size, target size) elements and touch nothing beyond.
#include "tessaline/cast_error.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/runs.hpp"

namespace tessaline {

#define TESSALINE_DECLARE_CLAMP_KERNELS(LEVEL)                                                   \
  namespace LEVEL {                                                                             \
  CastResult f32_to_u8_clamp(SourceRun<f32> source, TargetRun<u8> target, RoundingMode rounding);  \
  CastResult f64_to_u8_clamp(SourceRun<f64> source, TargetRun<u8> target, RoundingMode rounding);  \
  CastResult f64_to_i32_clamp(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding); \
  }
#define TESSALINE_DECLARE_VECTOR_KERNELS(LEVEL)                                                  \
  TESSALINE_DECLARE_CLAMP_KERNELS(LEVEL)                                                        \
  namespace LEVEL {                                                                             \
  CastResult f64_to_i32_check(SourceRun<f64> source, TargetRun<i32> target, RoundingMode rounding); \
  CastResult f64_to_f32_nearest(SourceRun<f64> source, TargetRun<f32> target, bool overflow_check); \
  }
TESSALINE_DECLARE_CLAMP_KERNELS(generic)
TESSALINE_DECLARE_VECTOR_KERNELS(avx)
TESSALINE_DECLARE_VECTOR_KERNELS(avx2)
#undef TESSALINE_DECLARE_VECTOR_KERNELS
#undef TESSALINE_DECLARE_CLAMP_KERNELS

}  // namespace tessaline
