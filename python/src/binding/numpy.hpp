#pragma once
// NumPy's C API, reached through its own headers. The API table is not imported at module
// load: ensure_numpy_api() takes it from the _ARRAY_API capsule on the first array test.
#include "binding/python.hpp"

#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL quintrel_ARRAY_API
#ifndef QUINTREL_NUMPY_API_OWNER
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

namespace quintrel {

// Loads NumPy's API table once per process (numpy._core.multiarray on NumPy 2 and later,
// numpy.core.multiarray before). A table that cannot be had ends the call with a panic.
void ensure_numpy_api();

// NumPy's own array check (ndarray or a subclass); loads the API table first.
bool is_ndarray(PyObject* object);

}  // namespace quintrel
