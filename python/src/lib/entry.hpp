#pragma once
// The bodies behind the two exported functions, after their arguments are converted.
#include <string>
#include <string_view>

#include "binding/py_error.hpp"
#include "lib/driver_api.hpp"

namespace quintrel {

// The dtype key of an array: its dtype.name matched against the eleven keys. The result is the
// module's constant, not text borrowed from the array.
PyResult<std::string_view> array_dtype_key(PyObject* arr);

// "[6]", "[2, 3]", "[]".
std::string shape_text(PyObject* array);

// `scalar_map_entries` is nullptr when absent.
PyResult<PyRef> cast_array(PyObject* arr, std::string_view target_dtype, const CallModes& modes,
                           PyObject* scalar_map_entries);
PyResult<PyRef> cast_array_into(PyObject* arr, PyObject* out, const CallModes& modes, PyObject* scalar_map_entries);

}  // namespace quintrel
