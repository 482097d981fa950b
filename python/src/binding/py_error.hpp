#pragma once
// A Python exception held as a value instead of pending in the interpreter, and the
// value-or-error result every Python-facing function returns.
#include <string>
#include <utility>
#include <variant>

#include "binding/py_ref.hpp"

namespace quintrel {

class PyErr {
 public:
  // Take the pending exception out of the interpreter. With none pending, a SystemError
  // "attempted to fetch exception but none was set" stands in its place. If what was pending
  // is the module's own panic exception, the panic resumes (diagnostic, then Panic thrown):
  // it is never held as an ordinary error.
  static PyErr fetch();

  // An exception of `type` whose only argument is `message`; the exception object itself is
  // created only when the error reaches the interpreter.
  static PyErr lazy(PyObject* type, std::string message);
  static PyErr type_error(std::string message) { return lazy(PyExc_TypeError, std::move(message)); }
  static PyErr value_error(std::string message) { return lazy(PyExc_ValueError, std::move(message)); }

  PyErr(PyErr&&) noexcept = default;
  PyErr& operator=(PyErr&&) noexcept = default;

  // True when the exception's type is exactly `type` (not a subclass).
  bool is_exactly(PyObject* type) const { return type_.get() == type; }
  // The exception instance, creating it for a lazy error (new reference).
  PyRef value();

  // Make this the interpreter's pending exception; the holder is emptied.
  void restore() &&;

 private:
  PyErr() = default;
  PyRef type_;
  PyRef value_;          // from 3.12 on, a fetched exception is held as its instance alone
  PyRef traceback_;      // before 3.12 only
  std::string message_;  // lazy errors only
  bool lazy_ = false;
};

// Either a value or a held Python exception, never both.
template <class T>
class [[nodiscard]] PyResult {
 public:
  // Implicit both ways, so that a function returns either a value or an error as it stands.
  PyResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  PyResult(PyErr error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  T take() { return std::move(std::get<0>(state_)); }
  PyErr& error() { return std::get<1>(state_); }
  PyErr take_error() { return std::move(std::get<1>(state_)); }

 private:
  std::variant<T, PyErr> state_;
};

// For operations that return nothing on success.
using PyStatus = PyResult<std::monostate>;
inline PyStatus ok_status() { return PyStatus(std::monostate{}); }

}  // namespace quintrel
