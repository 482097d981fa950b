#pragma once
// Every level's loops, as the conversions pick them. Each namespace is compiled in its own units
// with its own flags (levels/<namespace>/); a loop has the same name at every level that has it.
// All loops share one shape (levels.hpp): convert up to n elements, return where they stopped and
// why. None allocates, none assumes alignment, and each reads element i before it writes element
// i, so a target that coincides with its source is converted correctly.
#include <cstddef>

#include "conversions/target_range.hpp"
#include "levels/levels.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

// The portable level: plain C++, compiled for baseline x86-64. Float16 in software.
namespace generic {
// Integer to integer under Clamp and Wrap: never stop before n.
template <class S, class D>
LoopEnd int_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D>
LoopEnd int_wrap(const std::byte* source, std::byte* target, std::size_t n);
// Without an out-of-range mode: whole blocks while no element is outside D; Left at the first
// block that holds one.
template <class S, class D>
LoopEnd int_checked(const std::byte* source, std::byte* target, std::size_t n);
// Float to integer, empty map: whole blocks of kFloatIntBlock while every element converts plainly;
// Left at the first block holding an element for the element rule (a NaN; under Check a value
// outside D; under Wrap an infinity or a value beyond the block arithmetic's exact reach), or at
// the last, partial block.
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t n);
// The direct widenings: every value of S is a value of D.
template <class S, class D>
LoopEnd widen(const std::byte* source, std::byte* target, std::size_t n);
// The fast paths' clamp kernels, as element loops. NotANumber at the first NaN.
template <RoundingMode::Value Mode>
LoopEnd f32_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_clamp(const std::byte* source, std::byte* target, std::size_t n);
// float16 in software: the exact widenings, and float32 -> float16 to nearest, ties to even.
// The _check form stops (Left) at the first block holding a finite element that becomes an
// infinity; the other stores the infinity.
LoopEnd f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n);
}  // namespace generic

// AVX alone: the fast paths' kernels, one 256-bit register per block.
namespace avx {
template <RoundingMode::Value Mode>
LoopEnd f32_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_clamp(const std::byte* source, std::byte* target, std::size_t n);
// NotANumber or OutOfRange at the first failing element of the first failing block; the block
// is left unwritten.
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_check(const std::byte* source, std::byte* target, std::size_t n);
// Writes every element; with Check, OutOfRange at the first finite element that became an
// infinity.
template <bool Check>
LoopEnd f64_to_f32_nearest(const std::byte* source, std::byte* target, std::size_t n);
}  // namespace avx

// The x86-64-v3 level: the loops of the generic level, and the fast paths with larger blocks.
// Its float16 sources are widened by the f16c level, so those loops need F16C too.
namespace avx2 {
template <class S, class D>
LoopEnd int_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D>
LoopEnd int_wrap(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D>
LoopEnd int_checked(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D>
LoopEnd widen(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f32_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_u8_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_clamp(const std::byte* source, std::byte* target, std::size_t n);
template <RoundingMode::Value Mode>
LoopEnd f64_to_i32_check(const std::byte* source, std::byte* target, std::size_t n);
template <bool Check>
LoopEnd f64_to_f32_nearest(const std::byte* source, std::byte* target, std::size_t n);
}  // namespace avx2

// F16C (with AVX): the float16 conversions by instruction, eight elements at a time.
namespace f16c {
float widen(float16 h);
float16 narrow(float f);  // to nearest, ties to even, whatever MXCSR says
LoopEnd f16_to_f32_widen(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f16_to_f64_widen(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f32_to_f16_nearest(const std::byte* source, std::byte* target, std::size_t n);
LoopEnd f32_to_f16_nearest_check(const std::byte* source, std::byte* target, std::size_t n);
// A block of kFloatIntBlock float16 elements widened to binary32, for the float-to-integer loops.
void widen_block(const std::byte* source, float* target);
}  // namespace f16c

// Elements per block of the float-to-integer loops. A block is converted whole, or not at all and
// left to the element rule, so this is also how much a stopping block loop leaves over.
inline constexpr std::size_t kFloatIntBlock = 32;

}  // namespace tessaline
