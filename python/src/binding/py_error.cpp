#include "binding/py_error.hpp"

#include "binding/panic.hpp"

// CPython 3.12 holds a pending exception as its instance alone, taken and set by
// PyErr_GetRaisedException and PyErr_SetRaisedException, and deprecates the calls that pass it
// as a (type, value, traceback) triple. Earlier versions and PyPy have only the triple.
#if PY_VERSION_HEX >= 0x030C0000 && !defined(PYPY_VERSION)
#define QUINTREL_RAISED_EXCEPTION_API 1
#else
#define QUINTREL_RAISED_EXCEPTION_API 0
#endif

namespace quintrel {

PyErr PyErr::fetch() {
  PyErr err;
#if QUINTREL_RAISED_EXCEPTION_API
  err.value_ = PyRef::steal(PyErr_GetRaisedException());
  if (err.value_) err.type_ = PyRef::borrow(reinterpret_cast<PyObject*>(Py_TYPE(err.value_.get())));
#else
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  err.type_ = PyRef::steal(type);
  err.value_ = PyRef::steal(value);
  err.traceback_ = PyRef::steal(traceback);
#endif
  if (!err.type_) return lazy(PyExc_SystemError, "attempted to fetch exception but none was set");
  if (is_panic_exception(err.type_.get())) {
    // Our own panic, raised inside Python code that this call ran: show it and keep unwinding.
    std::move(err).restore();
    PyErr_Print();
    panic("panic raised inside Python code run by the call");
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
#if !QUINTREL_RAISED_EXCEPTION_API
  // The triple may hold a bare value (or none) for an exception raised from C.
  PyObject *type = type_.release(), *value = value_.release(), *traceback = traceback_.release();
  PyErr_NormalizeException(&type, &value, &traceback);
  type_ = PyRef::steal(type);
  value_ = PyRef::steal(value);
  traceback_ = PyRef::steal(traceback);
#endif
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
#if QUINTREL_RAISED_EXCEPTION_API
  type_.reset();
  PyErr_SetRaisedException(value_.release());
#else
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
#endif
}

}  // namespace quintrel
