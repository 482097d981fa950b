#pragma once
// Internal failures. An invariant that ordinary input never breaks ends the call with the
// module's panic exception, a BaseException subclass created once per process, after a
// diagnostic on standard error. Inside the module a panic travels as a C++ exception, so
// every owner on the way out releases what it holds; the call boundary turns it into the
// Python exception.
#include <string>
#include <utility>

#include "binding/py_error.hpp"

namespace quintrel {

struct Panic {
  std::string message;
};

[[noreturn]] inline void panic(std::string message) { throw Panic{std::move(message)}; }

// True when `type` is the panic exception type or a subclass of it. The type is made at the
// first panic of the process, so before that nothing is one.
bool is_panic_exception(PyObject* type);

// Make PanicException(message) pending, after the diagnostic on standard error. An exception
// already pending is reported to the interpreter's unraisable hook first and dropped. Aborts
// the process only if the panic exception itself cannot be had (memory exhausted).
void raise_panic(const std::string& message) noexcept;

// The boundary of every call from the interpreter: run `body` (which returns PyResult<PyRef>)
// and hand its value to the interpreter as a new reference, or make its error pending and
// return nullptr. A Panic becomes the panic exception; running out of memory anywhere inside
// (std::bad_alloc) becomes a MemoryError.
template <class Body>
PyObject* guarded_call(Body&& body) noexcept;

}  // namespace quintrel

#include "binding/panic_impl.hpp"
