#pragma once
// Steps 1 to 3, which both drivers take in the same order: read access to the input, the
// scalar map, and the input's elements as the map's Python code left them. Included by the two
// driver templates only.
#include <utility>

#include "lib/arrays/input_access.hpp"
#include "lib/scalar_map/parse.hpp"
#include "tessaline/runs.hpp"
#include "tessaline/scalar_map.hpp"

namespace quintrel {

template <tessaline::Element S, tessaline::Element D>
struct MappedInput {
  ReadonlyInput<S> input;  // the access the driver holds until it returns
  tessaline::ScalarMap<S, D> map;
  tessaline::SourceRun<S> source;
};

template <tessaline::Element S, tessaline::Element D>
PyResult<MappedInput<S, D>> map_input(PyObject* arr, PyObject* scalar_map_entries) {
  // 1. Read access to the input: C-contiguous, then S in native byte order.
  PyResult<ReadonlyInput<S>> input = readonly_row_major<S>(arr);
  if (!input.ok()) return input.take_error();

  // 2. The scalar map: its errors come before the output is looked at or made.
  PyResult<tessaline::ScalarMap<S, D>> map = parse_map_entries<S, D>(scalar_map_entries);
  if (!map.ok()) return map.take_error();

  // 3. The input as the map's Python code left it, checked again.
  PyResult<tessaline::SourceRun<S>> source = input.value().current_run();
  if (!source.ok()) return source.take_error();
  return MappedInput<S, D>{input.take(), map.take(), source.value()};
}

}  // namespace quintrel
