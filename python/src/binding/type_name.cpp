/*
 * Reads the __qualname__ of an object's type as a std::string and builds the TypeError message
 * that failed conversions report.
 */
#include "binding/type_name.hpp"

namespace quintrel {

std::string type_qualname(PyObject* object) {
  PyRef name = PyRef::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(object)), "__qualname__"));
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (text != nullptr) return std::string(text, static_cast<std::size_t>(size));
  }
  // Clears a failed lookup or failed encoding, so callers go on with no exception pending.
  PyErr_Clear();
  return "<failed to extract type name>";
}

// For a list expected as 'int': "'list' object cannot be converted to 'int'".
PyErr conversion_type_error(PyObject* object, std::string_view expected) {
  std::string message = "'";
  message += type_qualname(object);
  message += "' object cannot be converted to '";
  message += expected;
  message += "'";
  return PyErr::type_error(std::move(message));
}

}  // namespace quintrel
