#pragma once
// Read access to a driver's input array: checked to be C-contiguous and of the driver's source
// element type in native byte order, held by reference and registered as a shared access in the
// process-wide borrow registry for as long as the driver reads it.
#include <cstddef>
#include <utility>

#include "binding/borrow_registry.hpp"
#include "binding/numpy.hpp"
#include "binding/panic.hpp"
#include "binding/py_error.hpp"
#include "binding/py_ref.hpp"
#include "binding/type_name.hpp"
#include "lib/arrays/dtype_keys.hpp"
#include "tessaline/element_types.hpp"
#include "tessaline/runs.hpp"

namespace quintrel {

// Number of elements of an array: the product of its extents (1 for a zero-dimensional one).
std::size_t element_count(PyArrayObject* array);

// True when the array's dtype is T's native descriptor or equivalent to it.
bool holds_native_type(PyArrayObject* array, int type_number);

// The two checks of an input, in this order: NumPy's own C-contiguous flag (not recomputed from
// the strides, and looked at first, so a strided array of a wrong byte order gets its error),
// then T in native byte order. `arr` is the array object itself.
template <tessaline::Element T>
PyStatus check_row_major_of(PyObject* arr) {
  auto* array = reinterpret_cast<PyArrayObject*>(arr);
  if ((PyArray_FLAGS(array) & NPY_ARRAY_C_CONTIGUOUS) == 0)
    return PyErr::value_error("Input array must be row-major (C-contiguous)");
  if (!holds_native_type(array, numpy_type_number<T>)) return conversion_type_error(arr, typed_array_name);
  return ok_status();
}

template <tessaline::Element T>
class ReadonlyInput {
 public:
  ReadonlyInput(ReadonlyInput&&) noexcept = default;
  ReadonlyInput& operator=(ReadonlyInput&& other) noexcept {
    if (this != &other) {
      borrow_ = std::move(other.borrow_);  // gives back our own registration first
      array_ = std::move(other.array_);
    }
    return *this;
  }
  ReadonlyInput(const ReadonlyInput&) = delete;
  ReadonlyInput& operator=(const ReadonlyInput&) = delete;
  // The registration goes before the reference that keeps the array alive.
  ~ReadonlyInput() {
    borrow_.release();
    array_.reset();
  }

  PyArrayObject* array() const { return reinterpret_cast<PyArrayObject*>(array_.get()); }

  // The input's elements in C order, read in place. Reading the scalar map runs the caller's
  // Python code, which may have resized the input, changed its dtype or made it a strided
  // view, so the run is taken after that, from the array as it is then, checked again as
  // readonly_row_major checked it.
  PyResult<tessaline::SourceRun<T>> current_run() const {
    if (PyStatus checked = check_row_major_of<T>(array_.get()); !checked.ok()) return checked.take_error();
    void* data = PyArray_DATA(array());
    if (data == nullptr) panic("input array has no data");
    return tessaline::SourceRun<T>(data, element_count(array()));
  }

 private:
  template <tessaline::Element U>
  friend PyResult<ReadonlyInput<U>> readonly_row_major(PyObject* arr);

  ReadonlyInput(PyRef array, SharedBorrow borrow) : array_(std::move(array)), borrow_(std::move(borrow)) {}

  PyRef array_;
  SharedBorrow borrow_;
};

// `arr` is an ndarray or subclass: the call's arguments were checked to be arrays.
template <tessaline::Element T>
PyResult<ReadonlyInput<T>> readonly_row_major(PyObject* arr) {
  if (PyStatus checked = check_row_major_of<T>(arr); !checked.ok()) return checked.take_error();
  PyRef reference = PyRef::borrow(arr);
  // A refused registration panics; `reference` is dropped on the way out.
  SharedBorrow borrow = SharedBorrow::acquire(arr);
  return ReadonlyInput<T>(std::move(reference), std::move(borrow));
}

}  // namespace quintrel
