#pragma once
// The steps of every driver that converts into a new array; a family supplies only its
// conversion step.
#include <string_view>
#include <vector>

#include "lib/error_mapping.hpp"
#include "lib/prepared_input.hpp"

namespace quintrel {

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

template <tessaline::Element S, tessaline::Element D, class Conversion, class Modes>
PyResult<PyRef> convert_alloc(PyObject* arr, Modes modes, PyObject* scalar_map_entries, std::string_view src_dtype,
                              std::string_view dst_dtype) {
  auto prepared = prepare_input<S, D, Conversion>(arr, modes, scalar_map_entries, src_dtype, dst_dtype);
  if (!prepared.ok()) return prepared.take_error();
  PreparedInput<S, Conversion>& call = prepared.value();

  PyResult<PyRef> created = new_zeroed_like<D>(call.input.array());
  if (!created.ok()) return created.take_error();
  PyRef result = created.take();
  PyArrayObject* result_array = as_array(result.get());
  if (element_count(result_array) == 0) return result;
  // NumPy has just made it in C order; this only guards that invariant.
  if (!is_row_major(result_array)) return PyErr::value_error("Failed to get mutable slice from output array");

  // A fresh array shares no memory with the input: no overlap to look for. On failure the
  // partly written array is dropped with `result`.
  tessaline::TargetRun<D> target(PyArray_DATA(result_array), element_count(result_array));
  if (const tessaline::CastResult failure = call.conversion(call.source, target)) return cast_error_to_pyerr(*failure);
  return result;
}

}  // namespace quintrel
