#pragma once
// The engine's conversions. Common contract: n = min(source size, target size) elements are
// converted in index order; elements at or beyond n are neither read nor written; the first
// failing element ends the call with its CastError, elements before it written, it and the
// rest untouched; n = 0 succeeds. No allocation, no state, no locks.
//
// `convert` is the one entry per pair: it hands the run to the conversion of the pair's family
// and kind in pair_table.hpp. Each conversion below is instantiated for exactly its rows. It runs
// them under the default SSE state, so the caller's rounding direction, DAZ and FTZ change no
// result, and gives the caller's control bits back on the way out.
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/float_environment.hpp"
#include "tessaline/pair_table.hpp"
#include "tessaline/runs.hpp"

namespace tessaline {

template <IntegerElement S, IntegerElement D>
CastResult convert_slice_int_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options);

template <FloatElement S, IntegerElement D>
CastResult convert_slice_float_to_int(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options);

template <IntegerElement S, FloatElement D>
CastResult convert_slice_int_to_float(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options);

template <FloatElement S, FloatElement D>
CastResult convert_slice_float_to_float(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options);

// The direct pairs: every value of S is a value of D, so each element is the entry of the first
// matching scalar-map source or else S's value itself. Reads no mode and never fails.
template <Element S, Element D>
CastResult convert_direct(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options);

// Each conversion is instantiated once, in its family's unit (conversions/*.cpp), for exactly its
// rows; a unit that also sees a family's body (a test of its loop tables, say) uses those
// instances instead of compiling the family's every pair again.
#define TESSALINE_EXTERN_CONVERSION(NAME, S, D) \
  extern template CastResult NAME<S, D>(SourceRun<S>, TargetRun<D>, const CastOptions<S, D>&);
#define TESSALINE_EXTERN_DIRECT(S, D) TESSALINE_EXTERN_CONVERSION(convert_direct, S, D)
#define TESSALINE_EXTERN_II(S, D) TESSALINE_EXTERN_CONVERSION(convert_slice_int_to_int, S, D)
#define TESSALINE_EXTERN_FI(S, D) TESSALINE_EXTERN_CONVERSION(convert_slice_float_to_int, S, D)
#define TESSALINE_EXTERN_IF(S, D) TESSALINE_EXTERN_CONVERSION(convert_slice_int_to_float, S, D)
#define TESSALINE_EXTERN_FF(S, D) TESSALINE_EXTERN_CONVERSION(convert_slice_float_to_float, S, D)
TESSALINE_PAIRS(Any, Direct, TESSALINE_EXTERN_DIRECT)
TESSALINE_PAIRS(II, Engine, TESSALINE_EXTERN_II)
TESSALINE_PAIRS(FI, Engine, TESSALINE_EXTERN_FI)
TESSALINE_PAIRS(IF, Engine, TESSALINE_EXTERN_IF)
TESSALINE_PAIRS(FF, Engine, TESSALINE_EXTERN_FF)
#undef TESSALINE_EXTERN_FF
#undef TESSALINE_EXTERN_IF
#undef TESSALINE_EXTERN_FI
#undef TESSALINE_EXTERN_II
#undef TESSALINE_EXTERN_DIRECT
#undef TESSALINE_EXTERN_CONVERSION

template <Element S, Element D>
CastResult convert(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options) {
  using Row = PairInfo<S, D>;
  const DefaultFloatEnvironment environment;
  if constexpr (Row::kind == PairKind::Direct) {
    return convert_direct<S, D>(source, target, options);
  } else if constexpr (Row::family == Family::II) {
    return convert_slice_int_to_int<S, D>(source, target, options);
  } else if constexpr (Row::family == Family::FI) {
    return convert_slice_float_to_int<S, D>(source, target, options);
  } else if constexpr (Row::family == Family::IF) {
    return convert_slice_int_to_float<S, D>(source, target, options);
  } else {
    static_assert(Row::family == Family::FF);
    return convert_slice_float_to_float<S, D>(source, target, options);
  }
}

// What `convert_separated` gives: the conversion's own result, unless the snapshot it needed
// could not be allocated, in which case nothing was read or written.
struct SeparatedResult {
  CastResult cast;
  bool out_of_memory = false;
};

// `convert` with the result of two separate arrays, also when the caller's runs share memory:
// overlapping runs convert from a snapshot of the source, so even a failing conversion's
// partial writes are those of separate arrays. Runs that coincide exactly with the same element
// size need none (every conversion reads element i before it writes element i and writes nothing
// it has not yet read), nor does a plain identity copy, which is a memmove. Only the snapshot
// allocates.
template <Element S, Element D>
SeparatedResult convert_separated(SourceRun<S> source, TargetRun<D> target, const CastOptions<S, D>& options);

}  // namespace tessaline
