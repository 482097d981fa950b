#pragma once
// One entry of the dispatch table per pair and variant. The table (dispatch.cpp) takes their
// addresses; each family's unit (dispatch_<family>.cpp) instantiates them for its own pairs, so
// the drivers of one family compile apart from the others.
#include <string_view>

#include "binding/py_error.hpp"
#include "lib/driver_api.hpp"

namespace quintrel {

using IntoEntry = PyResult<PyRef> (*)(PyObject* arr, PyObject* out, const CallModes& modes,
                                      PyObject* scalar_map_entries, std::string_view src_dtype,
                                      std::string_view dst_dtype);
using AllocEntry = PyResult<PyRef> (*)(PyObject* arr, const CallModes& modes, PyObject* scalar_map_entries,
                                       std::string_view src_dtype, std::string_view dst_dtype);

template <class S, class D>
PyResult<PyRef> pair_into(PyObject* arr, PyObject* out, const CallModes& modes, PyObject* scalar_map_entries,
                          std::string_view src_dtype, std::string_view dst_dtype);
template <class S, class D>
PyResult<PyRef> pair_alloc(PyObject* arr, const CallModes& modes, PyObject* scalar_map_entries,
                           std::string_view src_dtype, std::string_view dst_dtype);

// NotImplementedError "conversion from {src} to {dst} is not implemented yet".
PyErr pair_not_implemented(std::string_view src_dtype, std::string_view dst_dtype);

}  // namespace quintrel
