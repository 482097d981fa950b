/*
 * Implements the two exported conversions, working above the dispatch. Each reads the source
 * array's dtype.name, matches it to one of the module's dtype keys, and hands the array to
 * dispatch_alloc or dispatch_into. The into path also resolves the output's key and requires
 * identical shapes before it dispatches, so a shape error comes ahead of any driver check.
 */
#include "lib/entry.hpp"

#include <algorithm>

#include "binding/numpy.hpp"
#include "binding/type_name.hpp"
#include "lib/dispatch.hpp"

namespace quintrel {

// The returned view is dtype_keys[*index], not the name's UTF-8 buffer, so it stays valid after
// `name` and `dtype` are released on return.
PyResult<std::string_view> array_dtype_key(PyObject* arr) {
  PyRef dtype = PyRef::steal(PyObject_GetAttrString(arr, "dtype"));
  if (!dtype) return PyErr::fetch();
  PyRef name = PyRef::steal(PyObject_GetAttrString(dtype.get(), "name"));
  if (!name) return PyErr::fetch();
  // A dtype.name that is not a str raises a TypeError naming "PyString".
  if (!PyUnicode_Check(name.get())) return conversion_type_error(name.get(), "PyString");
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (text == nullptr) return PyErr::fetch();
  const std::string_view name_text(text, static_cast<std::size_t>(size));
  if (std::optional<std::size_t> index = find_dtype_key(name_text)) return dtype_keys[*index];
  // A str name that is not one of the known keys raises a TypeError that quotes the name.
  return PyErr::type_error("Unsupported numpy dtype: " + std::string(name_text));
}

// With ndim 0 the loop never runs, and the result is "[]".
std::string shape_text(PyObject* array) {
  auto* a = reinterpret_cast<PyArrayObject*>(array);
  const int ndim = PyArray_NDIM(a);
  const npy_intp* dims = PyArray_DIMS(a);
  std::string text = "[";
  for (int i = 0; i < ndim; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(static_cast<std::size_t>(dims[i]));
  }
  text += "]";
  return text;
}

namespace {

// ndim is compared first, so std::equal never reads past the shorter dims array.
bool same_shape(PyObject* first, PyObject* second) {
  auto* a = reinterpret_cast<PyArrayObject*>(first);
  auto* b = reinterpret_cast<PyArrayObject*>(second);
  const int ndim = PyArray_NDIM(a);
  return ndim == PyArray_NDIM(b) && std::equal(PyArray_DIMS(a), PyArray_DIMS(a) + ndim, PyArray_DIMS(b));
}

}  // namespace

PyResult<PyRef> cast_array(PyObject* arr, std::string_view target_dtype, const CallModes& modes,
                           PyObject* scalar_map_entries) {
  PyResult<std::string_view> source = array_dtype_key(arr);
  if (!source.ok()) return source.take_error();
  return dispatch_alloc(arr, source.value(), target_dtype, modes, scalar_map_entries);
}

PyResult<PyRef> cast_array_into(PyObject* arr, PyObject* out, const CallModes& modes, PyObject* scalar_map_entries) {
  PyResult<std::string_view> source = array_dtype_key(arr);
  if (!source.ok()) return source.take_error();
  // Both keys are resolved before the shape comparison, so an unsupported dtype is reported before
  // a shape mismatch.
  PyResult<std::string_view> target = array_dtype_key(out);
  if (!target.ok()) return target.take_error();
  // For example, an input of shape (2, 3) and an output of shape (6,) give "Shape mismatch: input
  // shape [2, 3] != output shape [6]".
  if (!same_shape(arr, out))
    return PyErr::value_error("Shape mismatch: input shape " + shape_text(arr) + " != output shape " +
                              shape_text(out));
  return dispatch_into(arr, out, source.value(), target.value(), modes, scalar_map_entries);
}

}  // namespace quintrel
