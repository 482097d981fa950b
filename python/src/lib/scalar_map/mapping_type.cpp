#include "lib/scalar_map/mapping_type.hpp"

#include "binding/py_ref.hpp"

namespace quintrel {
namespace {

PyResult<PyRef> import_mapping_type() {
  PyRef module = PyRef::steal(PyImport_ImportModule("collections.abc"));
  if (!module) return PyErr::fetch();
  PyRef attribute = PyRef::steal(PyObject_GetAttrString(module.get(), "Mapping"));
  if (!attribute) return PyErr::fetch();
  if (!PyType_Check(attribute.get())) return PyErr::type_error("collections.abc.Mapping is not a type");
  return attribute;
}

}  // namespace

PyResult<PyObject*> mapping_type() {
  // Written once, under the interpreter lock; the reference is never released.
  static PyObject* cached = nullptr;
  if (cached == nullptr) {
    PyResult<PyRef> imported = import_mapping_type();
    if (!imported.ok()) return imported.take_error();
    cached = imported.take().release();
  }
  return cached;
}

bool is_mapping(PyObject* object) {
  if (PyDict_Check(object)) return true;
  PyResult<PyObject*> mapping = mapping_type();
  if (!mapping.ok()) {
    std::move(mapping.error()).restore();
    PyErr_WriteUnraisable(object);
    return false;
  }
  const int answer = PyObject_IsInstance(object, mapping.value());
  if (answer < 0) {
    // fetch() first, so that our own panic raised inside __instancecheck__ resumes instead of
    // being swallowed by the hook.
    PyErr::fetch().restore();
    PyErr_WriteUnraisable(object);
    return false;
  }
  return answer == 1;
}

}  // namespace quintrel
