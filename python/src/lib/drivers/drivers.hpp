#pragma once
// The two drivers of every pair, one template per variant. The dispatch takes their addresses
// from these declarations; each family's unit (drivers_<family>.cpp) instantiates them for its
// own pairs, so the families compile apart.
//
// Both take the input array `arr` (an ndarray or subclass whose dtype key is S's), the call's
// modes and `scalar_map_entries` (borrowed, nullptr when absent). The pair's dtype keys, which
// the scalar map's messages name, are those of S and D.
#include <optional>

#include "binding/py_error.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/modes.hpp"

namespace quintrel {

// Converts into the caller's `out` (any object; the driver checks it); None on success.
template <tessaline::Element S, tessaline::Element D>
PyResult<PyRef> convert_into(PyObject* arr, PyObject* out, tessaline::RoundingMode rounding,
                             std::optional<tessaline::OutOfRangeMode> out_of_range, PyObject* scalar_map_entries);

// Converts into a new array of D with the input's shape, which it returns.
template <tessaline::Element S, tessaline::Element D>
PyResult<PyRef> convert_alloc(PyObject* arr, tessaline::RoundingMode rounding,
                              std::optional<tessaline::OutOfRangeMode> out_of_range, PyObject* scalar_map_entries);

}  // namespace quintrel

// Explicit instances of both drivers of one pair, for the family units.
#define QUINTREL_INSTANTIATE_DRIVERS(S, D)                                                                 \
  template quintrel::PyResult<quintrel::PyRef> quintrel::convert_into<tessaline::S, tessaline::D>(         \
      PyObject*, PyObject*, tessaline::RoundingMode, std::optional<tessaline::OutOfRangeMode>, PyObject*); \
  template quintrel::PyResult<quintrel::PyRef> quintrel::convert_alloc<tessaline::S, tessaline::D>(        \
      PyObject*, tessaline::RoundingMode, std::optional<tessaline::OutOfRangeMode>, PyObject*);
