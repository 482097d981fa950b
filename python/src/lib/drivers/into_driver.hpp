#pragma once
// The driver that converts into the caller's `out`, step by step in the order the caller meets
// the checks. Included by the family units only.
#include <algorithm>

#include "binding/type_name.hpp"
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
PyResult<PyRef> convert_into(PyObject* arr, PyObject* out, tessaline::RoundingMode rounding,
                             std::optional<tessaline::OutOfRangeMode> out_of_range, PyObject* scalar_map_entries) {
  // The scalar map's values and the engine convert under the default SSE state, whatever the
  // caller's; the caller's state comes back on every way out.
  const tessaline::DefaultFloatEnvironment default_environment;

  // 1-3. Read access to the input, held to the end; the scalar map, whose errors come before
  //      anything about `out`; the input as the map left it.
  PyResult<MappedInput<S, D>> mapped = map_input<S, D>(arr, scalar_map_entries);
  if (!mapped.ok()) return mapped.take_error();

  // 4. `out`: of D in native byte order; then, unless it is empty (nothing is written into it,
  //    so its layout and flags do not matter), C-contiguous and writeable.
  if (!is_array_of<D>(out)) return conversion_type_error(out, typed_array_name);
  PyArrayObject* out_array = as_array(out);
  if (element_count(out_array) == 0) return PyRef::borrow(Py_None);
  if (!is_row_major(out_array) || !is_writeable(out_array))
    return PyErr::value_error("Output array must be row-major (C-contiguous) and writeable");

  // 5. The memory the engine asks for the map, then the engine, with the result two separate
  //    arrays would give, however `arr` and `out` share memory. A failure leaves in `out` what
  //    was written before it.
  const tessaline::SourceRun<S> source = mapped.value().source;
  const tessaline::TargetRun<D> target = target_run<D>(out_array);
  tessaline::CastOptions<S, D> options =
      options_from_modes<S, D>(std::move(mapped.value().map), rounding, out_of_range);
  PyResult<MapWorkspace> workspace = MapWorkspace::lend(options, std::min(source.size(), target.size()));
  if (!workspace.ok()) return workspace.take_error();
  const tessaline::SeparatedResult converted = tessaline::convert_separated<S, D>(source, target, options);
  if (converted.out_of_memory)
    return PyErr::lazy(PyExc_MemoryError, "cannot allocate a copy of an input that overlaps the output");
  if (converted.cast) return cast_error_to_pyerr(*converted.cast);
  return PyRef::borrow(Py_None);
}

}  // namespace quintrel
