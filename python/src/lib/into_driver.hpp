#pragma once
// The steps of every driver that converts into the caller's `out`; a family supplies only its
// conversion step (which options it fills and which conversion runs).
#include <string_view>

#include "lib/error_mapping.hpp"
#include "lib/prepared_input.hpp"
#include "lib/separated_conversion.hpp"

namespace quintrel {

template <tessaline::Element S, tessaline::Element D, class Conversion, class Modes>
PyResult<PyRef> convert_into(PyObject* arr, PyObject* out, Modes modes, PyObject* scalar_map_entries,
                             std::string_view src_dtype, std::string_view dst_dtype) {
  auto prepared = prepare_input<S, D, Conversion>(arr, modes, scalar_map_entries, src_dtype, dst_dtype);
  if (!prepared.ok()) return prepared.take_error();
  PreparedInput<S, Conversion>& call = prepared.value();

  if (!PyArray_Check(out) || !holds_native<D>(as_array(out))) return conversion_type_error(out, typed_array_name);
  PyArrayObject* out_array = as_array(out);
  // Nothing is written into an empty `out`, so its layout and flags do not matter.
  if (element_count(out_array) == 0) return PyRef::borrow(Py_None);
  if (!is_row_major(out_array) || !is_writeable(out_array)) {
    return PyErr::value_error("Output array must be row-major (C-contiguous) and writeable");
  }

  tessaline::TargetRun<D> target(PyArray_DATA(out_array), element_count(out_array));
  PyResult<tessaline::CastResult> converted = convert_as_if_separate(call.conversion, call.source, target);
  if (!converted.ok()) return converted.take_error();
  if (const tessaline::CastResult& failure = converted.value()) return cast_error_to_pyerr(*failure);
  return PyRef::borrow(Py_None);
}

}  // namespace quintrel
