#pragma once
// The first steps of every driver, into a caller's array or a new one: read access to the
// input, the scalar map, the input looked at again, and the conversion step built.
#include <string_view>
#include <utility>

#include "binding/type_name.hpp"
#include "lib/array_checks.hpp"
#include "lib/input_access.hpp"
#include "lib/scalar_map_parse.hpp"

namespace quintrel {

template <tessaline::Element S, class Conversion>
struct PreparedInput {
  // Members go in reverse order: the scalar map inside the conversion before the input.
  ReadonlyInput<S> input;
  Conversion conversion;
  tessaline::SourceRun<S> source;
};

template <tessaline::Element S, tessaline::Element D, class Conversion, class Modes>
PyResult<PreparedInput<S, Conversion>> prepare_input(PyObject* arr, Modes modes, PyObject* scalar_map_entries,
                                                     std::string_view src_dtype, std::string_view dst_dtype) {
  PyResult<ReadonlyInput<S>> access = readonly_row_major<S>(arr);
  if (!access.ok()) return access.take_error();
  ReadonlyInput<S> input = access.take();

  PyResult<tessaline::ScalarMap<S, D>> map = parse_map_entries<S, D>(scalar_map_entries, src_dtype, dst_dtype);
  if (!map.ok()) return map.take_error();

  // Reading the map runs the caller's Python code, which may have resized the input, changed
  // its dtype or made it a strided view: the run is taken only now, from the array as it is.
  PyArrayObject* array = input.array();
  if (!is_row_major(array)) return PyErr::value_error("Input array must be row-major (C-contiguous)");
  if (!holds_native<S>(array)) return conversion_type_error(arr, typed_array_name);
  tessaline::SourceRun<S> source = input.run();

  return PreparedInput<S, Conversion>{std::move(input), Conversion(map.take(), modes), source};
}

}  // namespace quintrel
