/*
 * Runs the bodies of the two exported functions once their arguments are converted. It resolves
 * each array's dtype to a key, checks for cast_array_into that both arrays have the same extents,
 * and hands the keys and modes to the dispatch.
 */
#include "lib/call/entry.hpp"

#include <algorithm>

#include "binding/numpy.hpp"
#include "lib/arrays/dtype_keys.hpp"
#include "lib/dispatch/dispatch.hpp"

namespace quintrel {

std::string shape_text(PyObject* array) {
  auto* a = reinterpret_cast<PyArrayObject*>(array);
  const int ndim = PyArray_NDIM(a);
  const npy_intp* dims = PyArray_DIMS(a);
  std::string text = "[";
  for (int i = 0; i < ndim; ++i) {
    if (i > 0) text += ", ";
    // For extents {2, 3} this builds "[2, 3]"; a zero-dimensional array skips the loop and gives
    // "[]".
    text += std::to_string(static_cast<std::size_t>(dims[i]));
  }
  text += "]";
  return text;
}

namespace {

bool same_shape(PyObject* first, PyObject* second) {
  auto* a = reinterpret_cast<PyArrayObject*>(first);
  auto* b = reinterpret_cast<PyArrayObject*>(second);
  const int ndim = PyArray_NDIM(a);
  // ndim is compared first, so std::equal never reads past b's extents. For example, (6) against
  // (2, 3) fails on ndim, and (2, 3) against (3, 2) fails on the extents.
  return ndim == PyArray_NDIM(b) && std::equal(PyArray_DIMS(a), PyArray_DIMS(a) + ndim, PyArray_DIMS(b));
}

}  // namespace

PyResult<PyRef> cast_array(const CastArrayArguments& call) {
  PyResult<std::size_t> source = array_dtype_key(call.arr);
  if (!source.ok()) return source.take_error();
  return dispatch_alloc(call.arr, source.value(), call.target_dtype, call.rounding, call.out_of_range,
                        call.scalar_map_entries);
}

PyResult<PyRef> cast_array_into(const CastArrayIntoArguments& call) {
  PyResult<std::size_t> source = array_dtype_key(call.arr);
  if (!source.ok()) return source.take_error();
  // Both dtype keys are resolved before the shape check, so an unsupported dtype is reported ahead
  // of a shape mismatch.
  PyResult<std::size_t> target = array_dtype_key(call.out);
  if (!target.ok()) return target.take_error();
  if (!same_shape(call.arr, call.out))
    return PyErr::value_error("Shape mismatch: input shape " + shape_text(call.arr) + " != output shape " +
                              shape_text(call.out));
  return dispatch_into(call.arr, call.out, source.value(), target.value(), call.rounding, call.out_of_range,
                       call.scalar_map_entries);
}

}  // namespace quintrel
