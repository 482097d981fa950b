#pragma once
// The TypeErrors that replace a failed conversion of a scalar-map value. The conversion's own
// exception is taken over and dropped: the new error carries neither cause nor context.
#include <string_view>

#include "binding/py_error.hpp"

namespace quintrel {

// "scalar_map source value {repr}: expected a value convertible to source dtype {src_dtype}".
// The value is shown by its repr, or by its str when repr raises; when both raise, the call
// ends with the panic exception. `value` is borrowed.
PyErr source_value_error(PyObject* value, std::string_view src_dtype, PyErr conversion_error);

// The same for a target value and `dst_dtype`.
PyErr target_value_error(PyObject* value, std::string_view dst_dtype, PyErr conversion_error);

}  // namespace quintrel
