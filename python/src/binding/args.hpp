#pragma once
// Matching the arguments of a fast call with keywords against a function's signature, and
// converting each matched argument into what the function's body takes.
#include <cstddef>
#include <span>
#include <string_view>

#include "binding/py_error.hpp"

namespace quintrel {

// A signature: positional parameters (all required, also accepted by keyword), then
// keyword-only parameters, the first `required_keyword_only` of which are required.
struct Signature {
  std::string_view function_name;
  std::span<const std::string_view> positional;
  std::span<const std::string_view> keyword_only;
  std::size_t required_keyword_only;

  std::size_t size() const { return positional.size() + keyword_only.size(); }
};

// Places each argument of the call into slots[i] for the i-th parameter (positional ones
// first), as borrowed references; parameters not given stay nullptr. `slots` must have
// signature.size() entries. The first mismatch is a TypeError in the interpreter's wording.
PyStatus match_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                         PyObject** slots);

// Conversions of one argument. A failure whose type is exactly TypeError is reported as
// "argument '{name}': {message}"; other failures pass unchanged.
PyStatus check_array_argument(PyObject* object, std::string_view name);
// The UTF-8 text of a str (or str subclass), borrowed from the object.
PyResult<std::string_view> extract_text_argument(PyObject* object, std::string_view name);

// The prefix rule on its own, for conversions written elsewhere.
PyErr with_argument_name(PyErr error, std::string_view name);

}  // namespace quintrel
