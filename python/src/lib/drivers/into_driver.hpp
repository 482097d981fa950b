#pragma once
// The driver that converts into the caller's `out`, step by step in the order the caller meets
// the checks. Included by the family units only.
#include "binding/type_name.hpp"
#include "lib/arrays/input_access.hpp"
#include "lib/arrays/output.hpp"
#include "lib/drivers/cast_options.hpp"
#include "lib/drivers/drivers.hpp"
#include "lib/drivers/error_mapping.hpp"
#include "lib/scalar_map/parse.hpp"
#include "tessaline/convert.hpp"

namespace quintrel {

template <tessaline::Element S, tessaline::Element D>
PyResult<PyRef> convert_into(PyObject* arr, PyObject* out, tessaline::RoundingMode rounding,
                             std::optional<tessaline::OutOfRangeMode> out_of_range, PyObject* scalar_map_entries,
                             std::string_view src_dtype, std::string_view dst_dtype) {
  // 1. Read access to the input: C-contiguous, then S in native byte order. Held to the end.
  PyResult<ReadonlyInput<S>> input = readonly_row_major<S>(arr);
  if (!input.ok()) return input.take_error();

  // 2. The scalar map: its errors come before anything about `out`.
  PyResult<tessaline::ScalarMap<S, D>> map = parse_map_entries<S, D>(scalar_map_entries, src_dtype, dst_dtype);
  if (!map.ok()) return map.take_error();

  // 3. The input as the map's Python code left it.
  PyResult<tessaline::SourceRun<S>> source = input.value().current_run();
  if (!source.ok()) return source.take_error();

  // 4. `out`: of D in native byte order; then, unless it is empty (nothing is written into it,
  //    so its layout and flags do not matter), C-contiguous and writeable.
  if (!is_array_of<D>(out)) return conversion_type_error(out, typed_array_name);
  PyArrayObject* out_array = as_array(out);
  if (element_count(out_array) == 0) return PyRef::borrow(Py_None);
  if (!is_row_major(out_array) || !is_writeable(out_array))
    return PyErr::value_error("Output array must be row-major (C-contiguous) and writeable");

  // 5. The engine, with the result two separate arrays would give, however `arr` and `out`
  //    share memory. A failure leaves in `out` what was written before it.
  const tessaline::SeparatedResult converted = tessaline::convert_separated<S, D>(
      source.value(), target_run<D>(out_array), cast_options<S, D>(map.take(), rounding, out_of_range));
  if (converted.out_of_memory)
    return PyErr::lazy(PyExc_MemoryError, "cannot allocate a copy of an input that overlaps the output");
  if (converted.cast) return cast_error_to_pyerr(*converted.cast);
  return PyRef::borrow(Py_None);
}

}  // namespace quintrel
