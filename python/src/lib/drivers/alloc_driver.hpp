#pragma once
// The driver that converts into a new array, step by step in the order the caller meets the
// checks. Included by the family units only.
#include "lib/arrays/input_access.hpp"
#include "lib/arrays/output.hpp"
#include "lib/drivers/cast_options.hpp"
#include "lib/drivers/drivers.hpp"
#include "lib/drivers/error_mapping.hpp"
#include "lib/scalar_map/parse.hpp"
#include "tessaline/convert.hpp"

namespace quintrel {

template <tessaline::Element S, tessaline::Element D>
PyResult<PyRef> convert_alloc(PyObject* arr, tessaline::RoundingMode rounding,
                              std::optional<tessaline::OutOfRangeMode> out_of_range, PyObject* scalar_map_entries,
                              std::string_view src_dtype, std::string_view dst_dtype) {
  // 1. Read access to the input: C-contiguous, then S in native byte order. Held to the end.
  PyResult<ReadonlyInput<S>> input = readonly_row_major<S>(arr);
  if (!input.ok()) return input.take_error();

  // 2. The scalar map: its errors come before any array is created.
  PyResult<tessaline::ScalarMap<S, D>> map = parse_map_entries<S, D>(scalar_map_entries, src_dtype, dst_dtype);
  if (!map.ok()) return map.take_error();

  // 3. The input as the map's Python code left it.
  PyResult<tessaline::SourceRun<S>> source = input.value().current_run();
  if (!source.ok()) return source.take_error();

  // 4. The new array: zero-filled, C order, the input's extents. Empty: nothing to convert.
  PyResult<PyRef> created = new_zeroed_like<D>(input.value().array());
  if (!created.ok()) return created.take_error();
  PyRef result = created.take();
  PyArrayObject* result_array = as_array(result.get());
  if (element_count(result_array) == 0) return result;
  // NumPy has just made it in C order; this only guards that invariant.
  if (!is_row_major(result_array)) return PyErr::value_error("Failed to get mutable slice from output array");

  // 5. The engine. A fresh array shares no memory with the input, so nothing needs separating;
  //    on failure the partly written array is dropped with `result`.
  if (const tessaline::CastResult failure = tessaline::convert<S, D>(
          source.value(), target_run<D>(result_array), cast_options<S, D>(map.take(), rounding, out_of_range)))
    return cast_error_to_pyerr(*failure);
  return result;
}

}  // namespace quintrel
