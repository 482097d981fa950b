#pragma once
// The array a driver writes into: what it requires of the caller's `out`, and the new array
// that cast_array creates.
#include <string>
#include <vector>

#include "binding/numpy.hpp"
#include "binding/panic.hpp"
#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"
#include "lib/arrays/dtype_keys.hpp"
#include "lib/arrays/input_access.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/runs.hpp"

namespace quintrel {

inline PyArrayObject* as_array(PyObject* object) { return reinterpret_cast<PyArrayObject*>(object); }

// NumPy's built-in descriptor for T (new reference).
template <tessaline::Element T>
PyRef native_descr() {
  PyRef descr = PyRef::steal(reinterpret_cast<PyObject*>(PyArray_DescrFromType(numpy_type_number<T>)));
  if (!descr) panic("internal error: NumPy has no descriptor for " + std::string(dtype_key<T>));
  return descr;
}

// An array (ndarray or subclass) whose dtype is T's native descriptor or equivalent to it.
template <tessaline::Element T>
bool is_array_of(PyObject* object) {
  return PyArray_Check(object) && holds_native_type(as_array(object), numpy_type_number<T>);
}

// NumPy computes this flag by the row-major rule (axes of extent 1 pass with any stride).
inline bool is_row_major(PyArrayObject* array) { return PyArray_IS_C_CONTIGUOUS(array); }

inline bool is_writeable(PyArrayObject* array) { return PyArray_ISWRITEABLE(array); }

// All of an array's elements, in C order, as a run to write. Only for a row-major array.
template <tessaline::Element T>
tessaline::TargetRun<T> target_run(PyArrayObject* array) {
  return tessaline::TargetRun<T>(PyArray_DATA(array), element_count(array));
}

// A zero-filled C-ordered array of D's native dtype with the extents of `like`; on failure
// NumPy's own exception (a MemoryError for a size that cannot be had).
template <tessaline::Element D>
PyResult<PyRef> new_zeroed_like(PyArrayObject* like) {
  const int nd = PyArray_NDIM(like);
  // A copy of the extents of our own: creating the array may run finalizers.
  std::vector<npy_intp> shape(PyArray_DIMS(like), PyArray_DIMS(like) + nd);
  auto* descr = reinterpret_cast<PyArray_Descr*>(native_descr<D>().release());  // PyArray_Zeros steals it
  PyRef array = PyRef::steal(PyArray_Zeros(nd, shape.data(), descr, 0));
  if (!array) return PyErr::fetch();
  return array;
}

}  // namespace quintrel
