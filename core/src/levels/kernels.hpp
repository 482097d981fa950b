#pragma once
// Every level's loops, as the conversions pick them. Each namespace is compiled in its own units
// with its own flags (levels/<namespace>/); a loop has the same name at every level that has it,
// and the declarations that several levels share are written once (declare_*.hpp).
// All loops share one shape (levels.hpp): convert up to n elements, return where they stopped and
// why. None allocates, none assumes alignment, and each reads element i before it writes element
// i, so a target that coincides with its source is converted correctly.
#include <cstddef>

#include "rules/target_range.hpp"
#include "rules/block_map.hpp"
#include "levels/halfword_filter.hpp"
#include "levels/levels.hpp"
#include "levels/map_chunk.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace tessaline {

struct WideSmallTable;

// The portable level: plain C++, compiled for baseline x86-64. Float16 in software.
namespace generic {
#include "levels/declare_family_loops.hpp"
#include "levels/declare_clamp_kernels.hpp"
#include "levels/declare_float16_loops.hpp"  // in software
#include "levels/declare_map_index_loops.hpp"
// What the portable level has no loop for, as null loops of their types, so that a table's entries
// are none up to the first level that declares its own (the fast paths that only vector levels
// take, the byte lookup, and what only F16C converts).
template <RoundingMode::Value Mode>
inline constexpr Loop f64_to_i32_check = nullptr;
template <bool Check>
inline constexpr Loop f64_to_f32_nearest = nullptr;
inline constexpr LoopEnd (*byte_lookup)(const std::byte*, std::byte*, std::size_t, const ByteTable&) = nullptr;
inline constexpr LoopEnd (*byte_exceptions)(const std::byte*, std::byte*, std::size_t, const ByteExceptions&) =
    nullptr;
template <class T>
inline constexpr LoopEnd (*byte_lookup_wide)(const std::byte*, std::byte*, std::size_t, const ByteTableOf<T>&) =
    nullptr;
template <class S, RoundingMode::Value Mode, RangeRule Rule>
inline constexpr Loop to_f16_blocks = nullptr;
template <class S, RoundingMode::Value Mode>
inline constexpr Loop int_to_f16_blocks = nullptr;
template <class D, std::size_t Entries>
inline constexpr MappedLoop<f16, D> f16_mapped = nullptr;
}  // namespace generic

// AVX alone: the fast paths' kernels, one 256-bit register per block.
namespace avx {
#include "levels/declare_clamp_kernels.hpp"
#include "levels/declare_vector_kernels.hpp"
}  // namespace avx

// The x86-64-v3 level: the loops of the generic level (for float16 sources, see f16c), and the
// fast paths with larger blocks.
namespace avx2 {
#include "levels/declare_family_loops.hpp"
#include "levels/declare_clamp_kernels.hpp"
#include "levels/declare_vector_kernels.hpp"
// 8-bit elements by a ByteTable, whole blocks of 32; Left at the first block holding an element
// that fails, and at the last, partial block.
LoopEnd byte_lookup(const std::byte* source, std::byte* target, std::size_t n, const ByteTable& table);
// The same by a ByteExceptions instead.
LoopEnd byte_exceptions(const std::byte* source, std::byte* target, std::size_t n, const ByteExceptions& exceptions);
// The same into 16-, 32- and 64-bit targets (T: their bits), by a load of each element's entry.
template <class T>
LoopEnd byte_lookup_wide(const std::byte* source, std::byte* target, std::size_t n, const ByteTableOf<T>& table);
#include "levels/declare_map_index_loops.hpp"
}  // namespace avx2

// F16C (with AVX): the float16 conversions by instruction, eight elements at a time.
namespace f16c {
float widen(float16 h);
float16 narrow(float f);  // to nearest, ties to even, whatever MXCSR says
#include "levels/declare_float16_loops.hpp"
// float32 (under a mode other than nearest-even) and float64 (under every mode) to float16, empty
// map, Check or Clamp, as f64_to_f32_blocks. For AVX with F16C: a binary64 value is first rounded
// to odd in binary32, which keeps what decides its float16 rounding under every mode.
template <class S, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd to_f16_blocks(const std::byte* source, std::byte* target, std::size_t n);
// float16 to float16, float32 or float64 with a short map, as widen_mapped (blocks of
// kFloatTargetBlock): exact, so nothing leaves but the last, partial block.
template <class D, std::size_t Entries>
LoopEnd f16_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<f16, D>& map);
// The integers to float16 under every mode, empty map, as int_to_float_blocks.
template <class S, RoundingMode::Value Mode>
LoopEnd int_to_f16_blocks(const std::byte* source, std::byte* target, std::size_t n);
// The float-to-integer loops of float16 sources at the x86-64-v3 level (as those of
// declare_family_loops.hpp), widening by F16C; they need x86-64-v3 and F16C.
namespace v3 {
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule>
LoopEnd float_to_int_blocks(const std::byte* source, std::byte* target, std::size_t n);
template <class S, class D, RoundingMode::Value Mode, RangeRule Rule, std::size_t Entries>
LoopEnd float_to_int_mapped(const std::byte* source, std::byte* target, std::size_t n, const BlockMapOf<S, D>& map);
}  // namespace v3
}  // namespace f16c

// The candidates of a chunk of a 32- or 64-bit source for a long map (wide_filter.hpp), at the
// portable and the x86-64-v3 level: every element the filter marks, for m <= kMapChunk. And the
// targets of the leading elements of a run that hit its table (WideSlots), written while they
// hit: how many were written, m when every one hits, else the first that misses or is a NaN. T:
// the target's bits; a target that coincides with the source is not allowed.
template <class S>
struct WideFilter;
struct WideSlots;
namespace generic {
template <class S>
void wide_candidates(const std::byte* source, std::size_t m, const WideFilter<S>& filter, std::uint64_t* masks);
template <class S, class T>
std::size_t wide_hits(const std::byte* source, std::byte* target, std::size_t m, const WideSlots& table);
}  // namespace generic
namespace avx2 {
template <class S>
void wide_candidates(const std::byte* source, std::size_t m, const WideFilter<S>& filter, std::uint64_t* masks);
template <class S, class T>
std::size_t wide_hits(const std::byte* source, std::byte* target, std::size_t m, const WideSlots& table);
}  // namespace avx2

// Each level nominates the one below it, so that a qualified name avx2::f is avx2's own f where it
// declares one, and only otherwise the lower level's (the tables of levels.hpp take every level's
// entry so). The F16C loops run at avx, so they nominate avx, and those of x86-64-v3 the others.
namespace avx {
using namespace generic;
}
namespace avx2 {
using namespace avx;
}
namespace f16c {
using namespace avx;
}
namespace f16c::v3 {
using namespace f16c;
}

// Elements per block of the float-to-integer loops. A block is converted whole, or not at all and
// left to the element rule, so this is also how much a stopping block loop leaves over.
inline constexpr std::size_t kFloatIntBlock = 32;
// The same for the block loops of the floating targets.
inline constexpr std::size_t kFloatTargetBlock = 32;
// Elements per block of the integer loops that test their blocks (int_checked, int_mapped).
inline constexpr std::size_t kIntBlock = 64;
// Elements per block of widen_mapped.
inline constexpr std::size_t kDirectBlock = 64;
// Elements per block of f64_to_f32_nearest_mapped.
inline constexpr std::size_t kNarrowBlock = 16;

}  // namespace tessaline
