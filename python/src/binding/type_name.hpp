#pragma once
#include <string>
#include <string_view>

#include "binding/py_error.hpp"

namespace quintrel {

// The __qualname__ of an object's type, or "<failed to extract type name>" when it cannot be
// read as a str. Leaves no exception pending.
std::string type_qualname(PyObject* object);

// TypeError "'{qualname of object's type}' object cannot be converted to '{expected}'".
PyErr conversion_type_error(PyObject* object, std::string_view expected);

}  // namespace quintrel
