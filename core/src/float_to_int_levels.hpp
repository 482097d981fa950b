#pragma once
// What the float-to-integer element loops of every instruction level share: the range rules, the
// exact limits of each target as binary64 constants, the block size, and the declarations of the
// per-level block loops (float_to_int_kernels.hpp, one unit per level under core/src/simd/). Only
// constants and declarations, so no code compiled for one level can be reached from another.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "tessaline/modes.hpp"

namespace tessaline {

enum class RangeRule : std::uint8_t { Check, Clamp, Wrap };

// D's range as values of W (binary32 or binary64), all exact: the minimum (0 or -2^k), the power
// of two just above the maximum, and the largest value of W inside the range (max D where W holds
// it, else the value of W just below above_max). Every float16 and float32 value is exact in
// binary32 and every source value in binary64, so an integral r of W lies in [min D, max D]
// exactly when min <= r < above_max, and then also r <= top.
template <class D, class W = double>
struct TargetLimits {
  static constexpr W min = static_cast<W>(std::numeric_limits<D>::min());
  static constexpr W above_max = W(2) * static_cast<W>(std::numeric_limits<D>::max() / 2 + 1);
  static constexpr bool top_is_max = std::numeric_limits<D>::digits <= std::numeric_limits<W>::digits;
  static constexpr W top = top_is_max ? static_cast<W>(std::numeric_limits<D>::max())
                                      : above_max - above_max / static_cast<W>(std::uint64_t{1}
                                                                               << std::numeric_limits<W>::digits);
};

// Elements per block of the level loops. A block is converted whole, or not at all and left to
// the element-by-element code, so this is also how much a stopping block loop leaves over.
inline constexpr std::size_t kFloatIntBlock = 32;

// Converts whole blocks from `start` while every element of a block converts plainly, and returns
// the index of the first element it did not write: the start of the first block holding an
// element it leaves to the element-by-element code (a NaN; under Check a value outside D; under
// Wrap an infinity, or an out-of-range value beyond the block arithmetic's exact reach), or of
// the last, partial block. Reads every element of a block before writing any, so a target that
// coincides with the source is converted correctly.
using FloatIntBlockLoop = std::size_t (*)(const std::byte* source, std::byte* target, std::size_t start,
                                          std::size_t n);

#define TESSALINE_DECLARE_FLOAT_INT_KERNELS(LEVEL)                                                        \
  namespace LEVEL {                                                                                        \
  template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, bool F16c>                        \
  std::size_t float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t start, std::size_t n); \
  }
TESSALINE_DECLARE_FLOAT_INT_KERNELS(generic)
TESSALINE_DECLARE_FLOAT_INT_KERNELS(avx2)
#undef TESSALINE_DECLARE_FLOAT_INT_KERNELS

}  // namespace tessaline
