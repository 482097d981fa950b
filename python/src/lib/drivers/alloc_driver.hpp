#pragma once
// The driver that converts into a new array, step by step in the order the caller meets the
// checks. Included by the family units only.
#include "lib/arrays/output.hpp"
#include "lib/drivers/options_from_modes.hpp"
#include "lib/drivers/drivers.hpp"
#include "lib/drivers/error_mapping.hpp"
#include "lib/drivers/map_workspace.hpp"
#include "lib/drivers/mapped_input.hpp"
#include "tessaline/convert.hpp"
#include "tessaline/float_environment.hpp"

namespace quintrel {

template <tessaline::Element S, tessaline::Element D>
PyResult<PyRef> convert_alloc(PyObject* arr, tessaline::RoundingMode rounding,
                              std::optional<tessaline::OutOfRangeMode> out_of_range, PyObject* scalar_map_entries) {
  // The scalar map's values and the engine convert under the default SSE state, whatever the
  // caller's; the caller's state comes back on every way out.
  const tessaline::DefaultFloatEnvironment default_environment;

  // 1-3. Read access to the input, held to the end; the scalar map, whose errors come before
  //      any array is created; the input as the map left it.
  PyResult<MappedInput<S, D>> mapped = map_input<S, D>(arr, scalar_map_entries);
  if (!mapped.ok()) return mapped.take_error();

  // 4. The new array: zero-filled, C order, the input's extents. Empty: nothing to convert.
  PyResult<PyRef> created = new_zeroed_like<D>(mapped.value().input.array());
  if (!created.ok()) return created.take_error();
  PyRef result = created.take();
  PyArrayObject* result_array = as_array(result.get());
  if (element_count(result_array) == 0) return result;
  // NumPy has just made it in C order; this only guards that invariant.
  if (!is_row_major(result_array)) return PyErr::value_error("Failed to get mutable slice from output array");

  // 5. The memory the engine asks for the map, then the engine. A fresh array shares no memory
  //    with the input, so nothing needs separating; on failure the partly written array is
  //    dropped with `result`.
  tessaline::CastOptions<S, D> options =
      options_from_modes<S, D>(std::move(mapped.value().map), rounding, out_of_range);
  PyResult<MapWorkspace> workspace = MapWorkspace::lend(options, mapped.value().source.size());
  if (!workspace.ok()) return workspace.take_error();
  if (const tessaline::CastResult failure =
          tessaline::convert<S, D>(mapped.value().source, target_run<D>(result_array), options))
    return cast_error_to_pyerr(*failure);
  return result;
}

}  // namespace quintrel
