/*
 * Counts an input array's elements and tests whether its dtype matches a built-in type's native
 * descriptor.
 */
#include "lib/arrays/input_access.hpp"

namespace quintrel {

std::size_t element_count(PyArrayObject* array) {
  std::size_t count = 1;
  const int ndim = PyArray_NDIM(array);
  const npy_intp* dims = PyArray_DIMS(array);
  // With zero dimensions the count stays 1; extents (3, 0, 2) give 0.
  for (int i = 0; i < ndim; ++i) count *= static_cast<std::size_t>(dims[i]);
  return count;
}

bool holds_native_type(PyArrayObject* array, int type_number) {
  PyRef native = PyRef::steal(reinterpret_cast<PyObject*>(PyArray_DescrFromType(type_number)));
  if (!native) panic("NumPy has no descriptor for a built-in type number");
  PyArray_Descr* own = PyArray_DESCR(array);
  auto* native_descr = reinterpret_cast<PyArray_Descr*>(native.get());
  // Identity is tried first; otherwise NumPy compares the two descriptors for equivalence.
  return own == native_descr || PyArray_EquivTypes(own, native_descr) != 0;
}

}  // namespace quintrel
