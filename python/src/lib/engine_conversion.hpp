#pragma once
// The conversion step of an engine pair: the options record the family fills, and the call
// into the engine's slice conversion for the pair.
#include <utility>

#include "lib/driver_api.hpp"
#include "tessaline/cast_options.hpp"
#include "tessaline/convert.hpp"

namespace quintrel {

// Each mode shape fills exactly the fields its family's conversion reads; the rest keep
// CastOptions' defaults, which that conversion never looks at.
template <class S, class D>
void fill_modes(tessaline::CastOptions<S, D>& options, RangeMode modes) {
  options.out_of_range = modes.out_of_range;
}
template <class S, class D>
void fill_modes(tessaline::CastOptions<S, D>& options, RoundingOnly modes) {
  options.rounding = modes.rounding;
}
template <class S, class D>
void fill_modes(tessaline::CastOptions<S, D>& options, RoundingAndRange modes) {
  options.rounding = modes.rounding;
  options.out_of_range = modes.out_of_range;
}

// The engine entry of each family, as a type so that a driver can be told which one to call.
struct IntToIntEngine {
  template <class S, class D>
  static tessaline::CastResult convert(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target,
                                       const tessaline::CastOptions<S, D>& options) {
    return tessaline::convert_slice_int_to_int<S, D>(source, target, options);
  }
};
struct FloatToIntEngine {
  template <class S, class D>
  static tessaline::CastResult convert(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target,
                                       const tessaline::CastOptions<S, D>& options) {
    return tessaline::convert_slice_float_to_int<S, D>(source, target, options);
  }
};
struct IntToFloatEngine {
  template <class S, class D>
  static tessaline::CastResult convert(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target,
                                       const tessaline::CastOptions<S, D>& options) {
    return tessaline::convert_slice_int_to_float<S, D>(source, target, options);
  }
};
struct FloatToFloatEngine {
  template <class S, class D>
  static tessaline::CastResult convert(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target,
                                       const tessaline::CastOptions<S, D>& options) {
    return tessaline::convert_slice_float_to_float<S, D>(source, target, options);
  }
};

template <class S, class D, class Engine>
class EngineConversion {
 public:
  template <class Modes>
  EngineConversion(tessaline::ScalarMap<S, D> map, Modes modes) {
    options_.scalar_map = std::move(map);
    fill_modes(options_, modes);
  }

  // The engine reads an element before it writes the element of the same index, nothing
  // more: runs that overlap other than exactly must be separated by the caller.
  bool tolerates_overlap() const { return false; }

  tessaline::CastResult operator()(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target) const {
    return Engine::template convert<S, D>(source, target, options_);
  }

 private:
  tessaline::CastOptions<S, D> options_;
};

}  // namespace quintrel
