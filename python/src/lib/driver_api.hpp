#pragma once
// What the dispatch hands each driver. A driver is generic over its (S, D) pair and is given
// only the modes its family and kind read, as the pair table says.
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"
#include "tessaline/modes.hpp"
#include "tessaline/pair_table.hpp"

namespace quintrel {

using tessaline::Family;
using tessaline::Kind;
using tessaline::OutOfRangeMode;
using tessaline::RoundingMode;

// The modes as the call gave them, parsed.
struct CallModes {
  RoundingMode rounding;
  std::optional<OutOfRangeMode> out_of_range;
};

// The four shapes of what a driver receives.
struct NoModes {};
struct RangeMode {
  std::optional<OutOfRangeMode> out_of_range;
};
struct RoundingOnly {
  RoundingMode rounding;
};
struct RoundingAndRange {
  RoundingMode rounding;
  std::optional<OutOfRangeMode> out_of_range;
};

template <Family F, Kind K>
struct ModesFor {
  using type = NoModes;  // every direct pair
  static type select(const CallModes&) { return {}; }
};
template <>
struct ModesFor<Family::II, Kind::Engine> {
  using type = RangeMode;
  static type select(const CallModes& m) { return {m.out_of_range}; }
};
template <>
struct ModesFor<Family::IF, Kind::Engine> {
  using type = RoundingOnly;
  static type select(const CallModes& m) { return {m.rounding}; }
};
template <>
struct ModesFor<Family::FI, Kind::Engine> {
  using type = RoundingAndRange;
  static type select(const CallModes& m) { return {m.rounding, m.out_of_range}; }
};
template <>
struct ModesFor<Family::FF, Kind::Engine> {
  using type = RoundingAndRange;
  static type select(const CallModes& m) { return {m.rounding, m.out_of_range}; }
};

template <class S, class D>
using PairModes = ModesFor<tessaline::PairInfo<S, D>::family, tessaline::PairInfo<S, D>::kind>;
template <class S, class D>
using DriverModes = typename PairModes<S, D>::type;

// Every driver has these two signatures (declared per family in drivers.hpp):
//   PyResult<PyRef> do_<family>_into(PyObject* arr, PyObject* out, DriverModes<S, D> modes,
//                                    PyObject* scalar_map_entries /* nullptr: absent */,
//                                    std::string_view src_dtype, std::string_view dst_dtype);
//     -> None on success
//   PyResult<PyRef> do_<family>_alloc(PyObject* arr, DriverModes<S, D> modes,
//                                     PyObject* scalar_map_entries,
//                                     std::string_view src_dtype, std::string_view dst_dtype);
//     -> the new array

}  // namespace quintrel
