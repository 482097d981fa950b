#pragma once
// Running a conversion step so that its result is what two separate arrays would give, also
// when the caller's input and output share memory.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "binding/py_error.hpp"
#include "tessaline/cast_error.hpp"
#include "tessaline/runs.hpp"

namespace quintrel {

// True when the bytes the conversion reads and the bytes it writes intersect.
template <class S, class D>
bool runs_overlap(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target, std::size_t n) {
  if (n == 0) return false;
  const std::byte* in = source.bytes();
  const std::byte* out = target.bytes();
  return in < out + n * sizeof(D) && out < in + n * sizeof(S);
}

// Element i is read before element i is written and nothing else of the other run is
// touched, so the very same memory viewed with the same element size converts in place.
template <class S, class D>
bool runs_coincide(tessaline::SourceRun<S> source, tessaline::TargetRun<D> target) {
  return sizeof(S) == sizeof(D) && static_cast<const void*>(source.bytes()) == static_cast<const void*>(target.bytes());
}

// The conversion's own result, or a MemoryError when the snapshot of an overlapping input
// cannot be had.
template <class S, class D, class Conversion>
PyResult<tessaline::CastResult> convert_as_if_separate(const Conversion& conversion, tessaline::SourceRun<S> source,
                                                       tessaline::TargetRun<D> target) {
  const std::size_t n = std::min(source.size(), target.size());
  if (conversion.tolerates_overlap() || runs_coincide(source, target) || !runs_overlap(source, target, n)) {
    return conversion(source, target);
  }
  // Converting from a snapshot of the input keeps even a failing conversion's partial writes
  // exactly those of separate arrays.
  struct Free {
    void operator()(std::byte* p) const { std::free(p); }
  };
  std::unique_ptr<std::byte, Free> snapshot(static_cast<std::byte*>(std::malloc(n * sizeof(S))));
  if (!snapshot) return PyErr::lazy(PyExc_MemoryError, "cannot allocate a copy of an input that overlaps the output");
  std::memcpy(snapshot.get(), source.bytes(), n * sizeof(S));
  return conversion(tessaline::SourceRun<S>(snapshot.get(), n), target);
}

}  // namespace quintrel
