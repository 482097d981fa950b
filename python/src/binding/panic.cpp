#include "binding/panic.hpp"

#include <cstdio>
#include <cstdlib>

namespace quintrel {

PyObject* panic_exception_type() {
  // Created once per process under the interpreter lock, and deliberately not an attribute of
  // the module: nothing in Python code can catch it by name except as BaseException.
  static PyObject* type = nullptr;
  if (type == nullptr) {
    type = PyErr_NewExceptionWithDoc("_quintrel.PanicException",
                                     "An internal failure of the _quintrel module.", PyExc_BaseException, nullptr);
    if (type == nullptr) {
      PyErr_Print();
      std::fputs("_quintrel: could not create the panic exception type\n", stderr);
      std::abort();
    }
  }
  return type;
}

void raise_panic(const std::string& message) noexcept {
  std::fprintf(stderr, "_quintrel panicked: %s\n", message.c_str());
  std::fflush(stderr);
  PyObject* type = panic_exception_type();
  PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
  if (text == nullptr) {
    std::fputs("_quintrel: could not raise the panic exception\n", stderr);
    std::abort();
  }
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

}  // namespace quintrel
