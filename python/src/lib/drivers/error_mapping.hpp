#pragma once
#include "binding/py_error.hpp"
#include "tessaline/cast_error.hpp"

namespace quintrel {

// A ValueError whose only argument is the CastError's text.
inline PyErr cast_error_to_pyerr(const tessaline::CastError& error) { return PyErr::value_error(error.fmt()); }

}  // namespace quintrel
