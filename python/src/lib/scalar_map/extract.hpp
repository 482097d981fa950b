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

// Instantiated once, in extract.cpp, for every element type.
#define QUINTREL_EXTRACT_DECLARE(T) extern template struct ExtractFromPy<tessaline::T>;
TESSALINE_ELEMENT_TYPES(QUINTREL_EXTRACT_DECLARE)
#undef QUINTREL_EXTRACT_DECLARE

template <tessaline::Element T>
PyResult<T> extract_from_py(PyObject* object) {
  return ExtractFromPy<T>::extract_from_py(object);
}

}  // namespace quintrel
