#pragma once
// The arguments of the two exported functions, matched against their signatures and converted,
// in the order the checks run: the signature, `arr` (and `out`) as arrays, `target_dtype` as a
// str, then the two mode strings through the engine's parsers.
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"
#include "tessaline/modes.hpp"

namespace quintrel {

// cast_array(arr, *, target_dtype, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)
struct CastArrayArguments {
  PyObject* arr;                  // an ndarray or subclass
  std::string_view target_dtype;  // borrowed from the argument, which the caller keeps alive
  tessaline::RoundingMode rounding;
  std::optional<tessaline::OutOfRangeMode> out_of_range;
  PyObject* scalar_map_entries;  // nullptr when omitted or None
};

// cast_array_into(arr, out, *, rounding_mode, out_of_range_mode=None, scalar_map_entries=None)
struct CastArrayIntoArguments {
  PyObject* arr;  // both arrays: ndarrays or subclasses
  PyObject* out;
  tessaline::RoundingMode rounding;
  std::optional<tessaline::OutOfRangeMode> out_of_range;
  PyObject* scalar_map_entries;  // nullptr when omitted or None
};

// Every object is borrowed from the call.
PyResult<CastArrayArguments> cast_array_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyResult<CastArrayIntoArguments> cast_array_into_arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

}  // namespace quintrel
