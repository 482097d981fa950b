#pragma once
// One Python number to one element value: ExtractFromPy<T>::extract_from_py, written once over
// the eleven element types. Nothing is left pending in the interpreter: a failed conversion
// comes back as a held PyErr, which the scalar-map parser replaces by its own TypeError.
#include "binding/py_error.hpp"
#include "tessaline/element_types.hpp"

namespace quintrel {

template <tessaline::Element T>
struct ExtractFromPy {
  // `object` is borrowed; no reference to it is kept.
  static PyResult<T> extract_from_py(PyObject* object);
};

#define QUINTREL_EXTRACT_DECLARE(T) extern template struct ExtractFromPy<tessaline::T>;
QUINTREL_EXTRACT_DECLARE(i8)
QUINTREL_EXTRACT_DECLARE(i16)
QUINTREL_EXTRACT_DECLARE(i32)
QUINTREL_EXTRACT_DECLARE(i64)
QUINTREL_EXTRACT_DECLARE(u8)
QUINTREL_EXTRACT_DECLARE(u16)
QUINTREL_EXTRACT_DECLARE(u32)
QUINTREL_EXTRACT_DECLARE(u64)
QUINTREL_EXTRACT_DECLARE(f16)
QUINTREL_EXTRACT_DECLARE(f32)
QUINTREL_EXTRACT_DECLARE(f64)
#undef QUINTREL_EXTRACT_DECLARE

template <tessaline::Element T>
PyResult<T> extract_from_py(PyObject* object) {
  return ExtractFromPy<T>::extract_from_py(object);
}

}  // namespace quintrel
