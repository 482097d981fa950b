#include "binding/py_error.hpp"

#include "binding/panic.hpp"

namespace quintrel {

PyErr PyErr::fetch() {
  PyErr err;
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return lazy(PyExc_SystemError, "attempted to fetch exception but none was set");
  }
  err.type_ = PyRef::steal(type);
  err.value_ = PyRef::steal(value);
  err.traceback_ = PyRef::steal(traceback);
  if (PyErr_GivenExceptionMatches(type, panic_exception_type())) {
    // Our own panic, raised inside Python code that this call ran: show it and keep unwinding.
    std::string message = "panic raised inside Python code run by the call";
    PyErr_Restore(err.type_.release(), err.value_.release(), err.traceback_.release());
    PyErr_Print();
    panic(std::move(message));
  }
  return err;
}

PyErr PyErr::lazy(PyObject* type, std::string message) {
  PyErr err;
  err.type_ = PyRef::borrow(type);
  err.message_ = std::move(message);
  err.lazy_ = true;
  return err;
}

PyRef PyErr::value() {
  if (lazy_) {
    PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
    if (!text) panic("could not build an exception message");
    PyRef instance = PyRef::steal(PyObject_CallOneArg(type_.get(), text.get()));
    if (!instance) panic("could not build an exception");
    return instance;
  }
  PyObject *type = type_.release(), *value = value_.release(), *traceback = traceback_.release();
  PyErr_NormalizeException(&type, &value, &traceback);
  type_ = PyRef::steal(type);
  value_ = PyRef::steal(value);
  traceback_ = PyRef::steal(traceback);
  return PyRef::borrow(value_.get());
}

void PyErr::restore() && {
  if (lazy_) {
    PyRef text = PyRef::steal(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
    if (!text) return;  // the interpreter's own error (a MemoryError) is pending instead
    PyErr_SetObject(type_.get(), text.get());
    type_.reset();
    return;
  }
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

}  // namespace quintrel
