#pragma once
// The dispatch of a dtype pair to the one driver instance of that pair and variant. Both sides
// arrive as positions in dtype_keys, the source taken from `arr` once by the entry.
#include <cstddef>
#include <optional>
#include <string_view>

#include "binding/py_error.hpp"
#include "tessaline/modes.hpp"

namespace quintrel {

// Calls the new-array driver of (source_key, target_dtype); TypeError "Unsupported target
// dtype: {}" when target_dtype is no key.
PyResult<PyRef> dispatch_alloc(PyObject* arr, std::size_t source_key, std::string_view target_dtype,
                               tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                               PyObject* scalar_map_entries);

// Calls the into-driver of (source_key, target_key).
PyResult<PyRef> dispatch_into(PyObject* arr, PyObject* out, std::size_t source_key, std::size_t target_key,
                              tessaline::RoundingMode rounding, std::optional<tessaline::OutOfRangeMode> out_of_range,
                              PyObject* scalar_map_entries);

}  // namespace quintrel
