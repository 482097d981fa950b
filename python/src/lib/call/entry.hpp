#pragma once
// The bodies behind the two exported functions, once their arguments are converted: the dtype
// keys, the shape check of cast_array_into, and the dispatch.
#include <string>

#include "binding/py_error.hpp"
#include "lib/call/arguments.hpp"

namespace quintrel {

// "[6]", "[2, 3]", "[]".
std::string shape_text(PyObject* array);

// The new array.
PyResult<PyRef> cast_array(const CastArrayArguments& call);
// None.
PyResult<PyRef> cast_array_into(const CastArrayIntoArguments& call);

}  // namespace quintrel
