#pragma once
// The four slice conversions. Common contract: n = min(source size, target size) elements are
// converted in index order; elements at or beyond n are neither read nor written; the first
// failing element ends the call with its CastError, elements before it written, it and the
// rest untouched; n = 0 succeeds. No allocation, no state, no locks.
//
// Each is instantiated for exactly the engine pairs of its family in pair_table.hpp.
#include "tessaline/cast_error.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/element_types.hpp"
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

}  // namespace tessaline
