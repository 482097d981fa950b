#pragma once
// The dispatch of a dtype pair to the one driver instance of that pair and variant.
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"
#include "tessaline/modes.hpp"

namespace quintrel {

// Calls the new-array driver of (src_dtype, target_dtype); TypeError "Unsupported target
// dtype: {}" when target_dtype is no key. `src_dtype` is one of the dtype keys.
PyResult<PyRef> dispatch_alloc(PyObject* arr, std::string_view src_dtype, std::string_view target_dtype,
                               tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                               PyObject* scalar_map_entries);

// Calls the into-driver of (src_dtype, dst_dtype), both among the dtype keys.
PyResult<PyRef> dispatch_into(PyObject* arr, PyObject* out, std::string_view src_dtype, std::string_view dst_dtype,
                              tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                              PyObject* scalar_map_entries);

}  // namespace quintrel
