#pragma once
// What the drivers test of an array they are handed, beyond what the input access checks.
#include <string>

#include "binding/numpy.hpp"
#include "binding/panic.hpp"
#include "binding/py_ref.hpp"
#include "lib/dtype_keys.hpp"
#include "lib/input_access.hpp"
#include "tessaline/element_types.hpp"

namespace quintrel {

// NumPy's built-in descriptor for T (new reference).
template <tessaline::Element T>
PyRef native_descr() {
  PyRef descr = PyRef::steal(reinterpret_cast<PyObject*>(PyArray_DescrFromType(numpy_type_number<T>)));
  if (!descr) panic("internal error: NumPy has no descriptor for " + std::string(dtype_key<T>));
  return descr;
}

template <tessaline::Element T>
bool holds_native(PyArrayObject* array) {
  return holds_native_type(array, numpy_type_number<T>);
}

// NumPy computes this flag by the row-major rule (axes of extent 1 pass with any stride).
inline bool is_row_major(PyArrayObject* array) { return PyArray_IS_C_CONTIGUOUS(array); }

inline bool is_writeable(PyArrayObject* array) { return PyArray_ISWRITEABLE(array); }

inline PyArrayObject* as_array(PyObject* object) { return reinterpret_cast<PyArrayObject*>(object); }

}  // namespace quintrel
